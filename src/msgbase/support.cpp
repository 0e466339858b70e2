// Small text routines of the message base layer.
#include "msgbase/support.h"

#include <cctype>

namespace tavo {

// Parses and searches short byte strings for the message base layer. The routines keep no state
// and take bytes as they come, but the search steps over double-byte characters whole. Places are
// reported as offsets into the caller's text, and the two trailing-character routines edit the
// caller's string and hand it back.
uint16_t leading_number16(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  uint32_t value = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
    value = value * 10 + static_cast<uint32_t>(text[p] - '0');  // wraps; only 16 bits are kept
    ++p;
  }
  // Negation is done unsigned, so it wraps like the digits do: "-1" gives 65535, and "70000" gives
  // 4464 (70000 - 65536).
  return static_cast<uint16_t>(negative ? 0u - value : value);
}

std::optional<size_t> nth_word(int n, std::string_view separators, std::string_view text) {
  auto is_separator = [&](char c) { return separators.find(c) != std::string_view::npos; };
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_separator(text[i])) continue;
    // A word starts where the byte before it is a separator, so runs of separators make no empty
    // words: word 2 of "ab  cd" is at 4.
    if (i == 0 || is_separator(text[i - 1])) {
      if (++count == n) return i;
    }
  }
  return std::nullopt;
}

bool is_double_byte(std::string_view text) {
  if (text.size() < 2) return false;
  auto first = static_cast<unsigned char>(text[0]);
  auto second = static_cast<unsigned char>(text[1]);
  return first >= 0x81 && first <= 0xFE &&
         ((second >= 0x40 && second <= 0x7E) || (second >= 0xA1 && second <= 0xFE));
}

std::optional<size_t> find_text_nocase(std::string_view needle, std::string_view haystack) {
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  for (size_t at = 0; at < haystack.size();) {
    size_t p = at;
    size_t matched = 0;
    while (matched < needle.size() && p < haystack.size()) {
      if (is_double_byte(haystack.substr(p))) break;  // a double-byte character matches nothing
      if (lower(haystack[p]) != lower(needle[matched])) break;
      ++p;
      ++matched;
    }
    if (matched == needle.size()) return at;
    // Skipping both bytes keeps a second byte in the ASCII letter range from being taken as the
    // start of a match.
    at += is_double_byte(haystack.substr(at)) ? 2 : 1;
  }
  // Reached with an empty needle only when the haystack is empty too; otherwise the loop has
  // returned 0 already.
  if (needle.empty()) return 0;
  return std::nullopt;
}

std::string& strip_trailing_char(char c, std::string& text) {
  if (!text.empty() && text.back() == c) text.pop_back();
  return text;
}

std::string& add_trailing_char(char c, std::string& text) {
  if (!text.empty() && text.back() != c) text.push_back(c);
  return text;
}

}  // namespace tavo
