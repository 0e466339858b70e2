// Ending a run that cannot go on: the message on screen and twice in the
// log (the first time followed by its cause, when the failure has one),
// then "End, exiting with error!", the log closed, exit code 1. The
// display stays on the screen; nothing else is released or closed.
#include "report/fatal.h"

#include <cstdlib>

#include "report/status.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace tavo {

void fatal_error(std::string_view text) { fatal_error(text, FailureCause{}); }

void fatal_error(std::string_view text, const FailureCause& cause) {
  finish_status_output();
  show_failure(text, cause);
  log_activity(text);
  write_log("End, exiting with error!");
  set_cursor(22, 0);
  close_log(false);
  finish_display();
  std::exit(1);
}

}  // namespace tavo
