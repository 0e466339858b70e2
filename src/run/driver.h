// The run from start to exit.
#pragma once

namespace tavo {

// Runs the program once; returns the exit code of a completed run.
int run_program(int argc, char** argv);

}  // namespace tavo
