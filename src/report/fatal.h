// Ending a run that cannot go on, and the lines that go to standard error.
#pragma once

#include <cstddef>
#include <string_view>

#include "report/status.h"

namespace tavo {

// The product-and-version text of the banner, the log and the messages written.
inline constexpr const char* PRODUCT_VERSION = "TAVO/2 1.20";
// The program's name, in front of what it writes to standard error.
inline constexpr const char* PROGRAM_NAME = "vazuz";

// Shows the closing tally when a scan has started (tally.h), then shows
// and logs `text`, logs it again and "End, exiting with error!", puts the
// cursor below the display, closes the log, writes "vazuz: <text>" once
// to standard error and exits with code 1.
[[noreturn]] void fatal_error(std::string_view text);
// The same with the cause of the failure on a line of its own behind the
// text, on screen and in the log (see status.h).
[[noreturn]] void fatal_error(std::string_view text, const FailureCause& cause);

// Writes `text` (code page 437, as every program text) as one line on
// standard error, in the characters a plain output line would show it in.
void print_error_line(std::string_view text);

}  // namespace tavo
