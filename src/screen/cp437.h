// Code page 437, the character set of the program's own texts and frames,
// mapped to the Unicode characters the screen cells hold.
//
// Every byte of such a text goes through this table, control bytes
// included (they show as the PC glyphs: 0x01 is U+263A), so no byte of a
// file or a message written this way is ever sent raw. 0x00 shows as a
// blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

char32_t cp437_to_unicode(uint8_t byte);

// The characters of a string of code page 437 bytes.
std::u32string cp437_to_unicode(std::string_view text);

// The code page 437 byte that shows `code`; '?' when there is none.
uint8_t unicode_to_cp437(char32_t code);

}  // namespace tavo
