// Small text helpers of the configuration parsers: words, case folding.
#include "config/text_words.h"

namespace tavo {

// Cuts configuration text into words and folds case. trim and take_word both start with
// skip_leading and return views into the caller's text, valid only while that text lives; to_upper
// returns its own string.
std::string_view skip_leading(std::string_view text, std::string_view characters) {
  size_t start = text.find_first_not_of(characters);
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view trim(std::string_view text) {
  text = skip_leading(text, WHITE_SPACE);
  size_t end = text.find_last_not_of(WHITE_SPACE);
  // For text that is all white space, end is npos and the result is empty.
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string_view take_word(std::string_view& text, std::string_view separators) {
  text = skip_leading(text, separators);
  size_t end = text.find_first_of(separators);
  if (end == std::string_view::npos) end = text.size();
  std::string_view word = text.substr(0, end);
  // The ending separator stays in front; the next call skips it.
  text.remove_prefix(end);
  return word;
}

std::string to_upper(std::string_view text) {
  std::string upper(text);
  // Bytes outside a to z, accented letters included, stay unchanged.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace tavo
