// UTF-8: encoding and strictly validating decoding of Unicode characters,
// and the control characters no text may bring to a terminal.
//
// Shared by the character set decoding of messages and by the screen, so
// both agree on what well-formed UTF-8 is: no overlong forms, no
// surrogates, nothing past U+10FFFF. Every byte outside a well-formed
// sequence decodes to one REPLACEMENT_CHARACTER.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo {

constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// Appends the UTF-8 form of `code`; a surrogate or a value past U+10FFFF
// goes out as REPLACEMENT_CHARACTER.
void append_utf8(std::string& out, char32_t code);

// The characters of UTF-8 `text`.
std::u32string decode_utf8(std::string_view text);

// The first `characters` characters of UTF-8 `text` (all of it when
// shorter), never cutting a sequence apart.
std::string utf8_prefix(std::string_view text, size_t characters);

// C0 controls, DEL and C1 controls (U+0080 to U+009F).
bool is_control_character(char32_t code);

// `text` decoded and encoded again, each control character and each byte
// outside a well-formed sequence made REPLACEMENT_CHARACTER: UTF-8 that is
// safe to show anywhere.
std::string printable_utf8(std::string_view text);

}  // namespace tavo
