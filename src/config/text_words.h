// Small text helpers of the configuration parsers: words, case folding.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

// Separators: for keywords (blank, tab, CR, LF), for argument words (blank,
// tab), for area lines (blank, tab, LF), and leading white space.
inline constexpr std::string_view KEYWORD_SEPARATORS = " \t\r\n";
inline constexpr std::string_view ARGUMENT_SEPARATORS = " \t";
inline constexpr std::string_view AREA_SEPARATORS = " \t\n";
inline constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

// Takes the next word of `text` (leading separators skipped) and leaves
// `text` at the separator that ended it (or empty). Empty: no word.
std::string_view take_word(std::string_view& text, std::string_view separators);
std::string_view skip_leading(std::string_view text, std::string_view characters);
// `text` without the white space at either end.
std::string_view trim(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace tavo
