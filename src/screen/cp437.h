// Code page 437, the character set of the screen cells, mapped to Unicode
// and written as UTF-8 for the terminal.
//
// Every byte that reaches the terminal goes through this table, control
// bytes included (they show as the PC glyphs: 0x01 is U+263A), so no byte
// of a file or a message is ever sent raw. 0x00 shows as a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

char32_t cp437_to_unicode(uint8_t byte);

// Appends the UTF-8 form of `code` to `out`.
void append_utf8(std::string& out, char32_t code);

// The UTF-8 form of a string of code page 437 bytes.
std::string cp437_to_utf8(std::string_view text);

}  // namespace tavo
