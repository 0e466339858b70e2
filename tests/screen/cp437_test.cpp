// The code page 437 map: known glyphs, and that no byte reaches the
// terminal as a control character.
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace tavo {
namespace {

// The UTF-8 a terminal set for UTF-8 is sent for code page 437 text.
std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  for (char32_t code : cp437_to_unicode(text)) append_utf8(out, code);
  return out;
}

TEST(Cp437Test, KnownCharacters) {
  struct Case {
    uint8_t byte;
    char32_t code;
  } cases[] = {
      {0x00, U' '},   {0x01, U'☺'}, {0x1B, U'←'}, {0x41, U'A'},  {0x7F, U'⌂'},
      {0x80, U'Ç'},   {0x9B, U'¢'}, {0xB3, U'│'}, {0xC4, U'─'},  {0xC9, U'╔'},
      {0xDA, U'┌'},   {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'},  {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.code) << int(c.byte);
}

TEST(Cp437Test, NoByteComesOutAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    char32_t code = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_GE(code, 0x20u) << b;
    EXPECT_FALSE(code >= 0x7F && code < 0xA0) << b;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (char c : cp437_to_utf8(all)) {
    auto byte = static_cast<uint8_t>(c);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
  }
}

TEST(Cp437Test, Utf8Encoding) {
  EXPECT_EQ(cp437_to_utf8("Az"), "Az");
  EXPECT_EQ(cp437_to_utf8("\x82"), "\xC3\xA9");           // é
  EXPECT_EQ(cp437_to_utf8("\xDB\x1B"), "\xE2\x96\x88\xE2\x86\x90");  // █ ←
}

}  // namespace
}  // namespace tavo
