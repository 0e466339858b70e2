// Small text routines of the message base layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

// The decimal number at the start of `text`, read like atoi (leading white
// space, an optional sign, digits up to the first other byte; 0 when there
// are none) and kept as 16 bits.
uint16_t leading_number16(std::string_view text);

// Where word `n` (counted from 1) of `text` begins; words are runs of bytes
// not in `separators`. nullopt when there is no such word.
std::optional<size_t> nth_word(int n, std::string_view separators, std::string_view text);

// True when the two bytes at `text[0..1]` form a double-byte character
// (first 0x81-0xFE, second 0x40-0x7E or 0xA1-0xFE). Needs two bytes.
bool is_double_byte(std::string_view text);

// The place of the first occurrence of `needle` in `haystack`, compared
// without regard to ASCII case; double-byte characters of the haystack
// match nothing. nullopt when not found.
std::optional<size_t> find_text_nocase(std::string_view needle, std::string_view haystack);

// Remove / add one trailing `c`; an empty string is left alone.
std::string& strip_trailing_char(char c, std::string& text);
std::string& add_trailing_char(char c, std::string& text);

}  // namespace tavo
