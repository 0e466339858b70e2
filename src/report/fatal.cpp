// Ending a run that cannot go on: the tally of a scan under way, the
// message on screen and twice in the log (the first time followed by its
// cause, when the failure has one), then "End, exiting with error!", the
// log closed, the message (and its cause) once more on standard error
// (where a cron job or a toss script looks for it), exit code 1. The
// display stays on the screen; nothing else is released or closed.
#include "report/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/utf8.h"
#include "report/status.h"
#include "report/tally.h"
#include "screen/cp437.h"
#include "screen/screen.h"
#include "screen/unicode.h"
#include "screen/window.h"

namespace tavo {

void print_error_line(std::string_view text) {
  const bool utf8 = locale_output_charset() == OutputCharset::utf8;
  std::string line;
  for (char32_t ch : cp437_to_unicode(text)) {
    const char32_t shown = line_character(ch);
    if (utf8) {
      append_utf8(line, shown);
    } else {
      line += ascii_stand_in(shown);
    }
  }
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report it
    done += static_cast<size_t>(n);
  }
}

void fatal_error(std::string_view text) { fatal_error(text, FailureCause{}); }

void fatal_error(std::string_view text, const FailureCause& cause) {
  finish_status_output();
  if (tally_started()) show_tally();
  show_failure(text, cause);
  log_activity(text);
  write_log("End, exiting with error!");
  set_cursor(22, 0);
  close_log(false);
  finish_display();
  print_error_line(std::string(PROGRAM_NAME) + ": " + std::string(text));
  if (cause.known()) print_error_line(std::string(PROGRAM_NAME) + ": " + cause_text(cause));
  std::exit(1);
}

}  // namespace tavo
