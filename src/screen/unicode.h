// Unicode characters on the screen: which characters a cell may hold, and
// their ASCII stand-ins for a terminal that is not set for UTF-8.
//
// A cell holds one character that the terminal shows in one column and
// that does nothing else there. Everything else a text brings (controls
// C0, DEL and C1, bytes that are not UTF-8, characters two columns wide,
// combining marks and other characters of no width) shows as
// REPLACEMENT_CHARACTER, so no text can move the cursor, start an escape
// sequence or push a frame out of place.
#pragma once

#include "platform/utf8.h"

namespace tavo {

// Columns a terminal gives the character: 1, 2 (wide), 0 (combining and
// format characters) or -1 (controls, unassigned). The widths are the C
// library's for a UTF-8 locale, the same whatever the program's locale;
// without such a locale every printable character counts as one column.
int character_width(char32_t code);

// What a cell shows for `code`: the character itself when it takes one
// column, else REPLACEMENT_CHARACTER.
char32_t cell_character(char32_t code);

// What a plain output line shows for `code`: wide characters stay (no
// frame to keep in place), the rest as for a cell.
char32_t line_character(char32_t code);

// The character on a terminal that is not set for UTF-8: ASCII as it is,
// box-drawing lines as '-' and '|' and their joints as '+', block and shade
// characters as '#', every other character as '?'.
char ascii_stand_in(char32_t code);

}  // namespace tavo
