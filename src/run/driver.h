// The run from start to exit.
#pragma once

namespace tavo {

// The first step of the process, before anything is opened: descriptors
// 0 to 2 that are closed are opened on /dev/null, and a write to a closed
// pipe no longer ends the process. False when /dev/null cannot be opened.
bool prepare_process();

// Runs the program once; returns the exit code of a completed run.
int run_program(int argc, char** argv);

// Clears the screen and draws the four windows and the credit strip.
void draw_display();

}  // namespace tavo
