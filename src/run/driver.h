// The run from start to exit.
#pragma once

namespace tavo {

// Runs the program once; returns the exit code of a completed run.
int run_program(int argc, char** argv);

// Clears the screen and draws the four windows and the credit strip.
void draw_display();

}  // namespace tavo
