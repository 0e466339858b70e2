// Terminal output of the grid: internal to the screen layer.
#pragma once

namespace tavo {

// The terminal is taken as showing nothing yet; the next update starts
// with a clear screen.
void forget_terminal_state();

}  // namespace tavo
