// The characters a cell may hold and their ASCII stand-ins.
#include "screen/unicode.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <cwchar>

namespace tavo {

namespace {

// A UTF-8 locale for the width tables, held for the whole run.
locale_t width_locale() {
  // The static initializer runs once, on the first call, and keeps a failed result too, so the
  // names are not tried again for every character.
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_t found = newlocale(LC_CTYPE_MASK, name, locale_t{});
      if (found != locale_t{}) return found;
    }
    return locale_t{};
  }();
  return locale;
}

constexpr std::array<char32_t, 15> BOX_HORIZONTALS = {
    U'─', U'━', U'┄', U'┅', U'┈', U'┉', U'╌', U'╍', U'═', U'╴', U'╶', U'╸', U'╺', U'╼', U'╾'};
constexpr std::array<char32_t, 15> BOX_VERTICALS = {
    U'│', U'┃', U'┆', U'┇', U'┊', U'┋', U'╎', U'╏', U'║', U'╵', U'╷', U'╹', U'╻', U'╽', U'╿'};

template <size_t N>
bool one_of(const std::array<char32_t, N>& set, char32_t code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

}  // namespace

int character_width(char32_t code) {
  if (is_control_character(code)) return -1;
  // Controls are gone by now, so the rest of ASCII takes one column and needs no locale switch.
  if (code < 0x80) return 1;
  locale_t locale = width_locale();
  if (locale == locale_t{}) return 1;
  // wcwidth takes no locale argument and follows the calling thread's, so that is switched for
  // this one call and must be put back before returning.
  locale_t previous = uselocale(locale);
  int width = wcwidth(static_cast<wchar_t>(code));
  uselocale(previous);
  return width;
}

char32_t cell_character(char32_t code) {
  return character_width(code) == 1 ? code : REPLACEMENT_CHARACTER;
}

char32_t line_character(char32_t code) {
  return character_width(code) >= 1 ? code : REPLACEMENT_CHARACTER;
}

char ascii_stand_in(char32_t code) {
  if (code < 0x80) return is_control_character(code) ? '?' : static_cast<char>(code);
  // Both tables must be tested before the range below, which contains them: U+2550 gives '-' here,
  // while the corner U+2554 is in neither table and falls through to '+'.
  if (one_of(BOX_HORIZONTALS, code)) return '-';
  if (one_of(BOX_VERTICALS, code)) return '|';
  if (code >= U'\u2500' && code <= U'\u257F') return '+';
  if (code >= U'\u2580' && code <= U'\u259F') return '#';
  return '?';
}

}  // namespace tavo
