// Small text helpers of the scanner: printf-style formatting into a
// std::string and cutting a text to a number of characters, for the
// status lines and the texts the scanner writes into messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo {

// vsnprintf into a string of whatever length the result needs.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The first `limit` characters of `text` (all of it when shorter).
inline std::string cut_text(std::string_view text, size_t limit) {
  return std::string(text.substr(0, limit));
}

}  // namespace tavo
