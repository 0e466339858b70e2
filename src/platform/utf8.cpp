// UTF-8 coding and the control characters.
#include "platform/utf8.h"

namespace tavo {

namespace {

// Converts between UTF-8 bytes and code points. Decoding and prefix cutting both step through
// next_character, which moves at least one byte on per call, so their loops end on malformed input
// too. printable_utf8 decodes, replaces the controls and encodes again through append_utf8. No
// state is kept between calls.
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

bool is_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// Length of the sequence a lead byte starts, its payload bits in `bits`;
// 0 for a byte that starts none.
int sequence_length(unsigned char lead, char32_t& bits) {
  if (lead < 0x80) {
    bits = lead;
    return 1;
  }
  // C0 and C1 could only begin overlong forms, so they start nothing.
  if (lead >= 0xC2 && lead <= 0xDF) {
    bits = lead & 0x1F;
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    bits = lead & 0x0F;
    return 3;
  }
  // F5 would begin at 0x140000, past the last code point.
  if (lead >= 0xF0 && lead <= 0xF4) {
    bits = lead & 0x07;
    return 4;
  }
  return 0;
}

// The character of the well-formed sequence at text[at], `at` moved past
// it; REPLACEMENT_CHARACTER and one byte on when there is none.
char32_t next_character(std::string_view text, size_t& at) {
  char32_t code = 0;
  int length = sequence_length(static_cast<unsigned char>(text[at]), code);
  // Tested before the loop, so a sequence cut off by the end of the text is never read past it.
  bool whole = length > 0 && text.size() - at >= static_cast<size_t>(length);
  for (int i = 1; whole && i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[at + i]);
    whole = (byte & 0xC0) == 0x80;
    code = (code << 6) | (byte & 0x3F);
  }
  // Indexed by length, the least code that needs it: E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  constexpr char32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (!whole || code < SMALLEST[length] || is_surrogate(code) || code > LAST_CODE_POINT) {
    // Skipping just one byte keeps a good character behind a broken lead: E2 41 gives the
    // replacement, then 'A'.
    ++at;
    return REPLACEMENT_CHARACTER;
  }
  at += static_cast<size_t>(length);
  return code;
}

}  // namespace

void append_utf8(std::string& out, char32_t code) {
  if (is_surrogate(code) || code > LAST_CODE_POINT) code = REPLACEMENT_CHARACTER;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string codes;
  // A character takes at least one byte, so this never has to grow.
  codes.reserve(text.size());
  for (size_t at = 0; at < text.size();) codes += next_character(text, at);
  return codes;
}

std::string utf8_prefix(std::string_view text, size_t characters) {
  size_t at = 0;
  // A malformed byte counts as one character and is copied unchanged.
  for (size_t count = 0; count < characters && at < text.size(); ++count) next_character(text, at);
  return std::string(text.substr(0, at));
}

bool is_control_character(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

std::string printable_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t code : decode_utf8(text)) {
    append_utf8(out, is_control_character(code) ? REPLACEMENT_CHARACTER : code);
  }
  return out;
}

}  // namespace tavo
