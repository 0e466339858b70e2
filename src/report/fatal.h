// Ending a run that cannot go on.
#pragma once

#include <cstddef>
#include <string_view>

#include "report/status.h"

namespace tavo {

// The product-and-version text of the banner, the log and the messages written.
inline constexpr const char* PRODUCT_VERSION = "TAVO/2 1.20";

// Shows and logs `text`, logs it again and "End, exiting with error!",
// puts the cursor below the display, closes the log, exits with code 1.
[[noreturn]] void fatal_error(std::string_view text);
// The same with the cause of the failure on a line of its own behind the
// text, on screen and in the log (see status.h).
[[noreturn]] void fatal_error(std::string_view text, const FailureCause& cause);

}  // namespace tavo
