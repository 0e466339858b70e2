// Ending a run that cannot go on.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavo {

// The product-and-version text of the banner, the log and the messages written.
inline constexpr const char* PRODUCT_VERSION = "TAVO/2 1.20";

// Shows and logs `text`, logs it again and "End, exiting with error!",
// puts the cursor below the display, closes the log, exits with code 1.
[[noreturn]] void fatal_error(std::string_view text);

}  // namespace tavo
