// UTF-8 coding: what counts as well-formed, how much a bad byte costs, and
// that printable_utf8 lets no control character through.
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

constexpr char32_t BAD = REPLACEMENT_CHARACTER;

// Each byte that cannot be part of a valid sequence costs one replacement, and decoding resumes at
// the very next byte. So E2 94 followed by x gives two replacements and then x, and the x is not
// swallowed by the broken sequence.
TEST(Utf8Test, DecodingTakesWellFormedSequencesOnly) {
  struct Case {
    const char* name;
    // A std::string and not a pointer, so that a row can hold a NUL; the last row passes its
    // length, 2, for that reason.
    std::string bytes;
    std::u32string codes;
  } cases[] = {
      {"ASCII", "Az~", U"Az~"},
      {"two, three and four bytes", "\xC3\xB6\xE2\x94\x8C\xF0\x9F\x98\x80", U"ö┌\U0001F600"},
      {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"overlong slash", "\xC0\xAF", {BAD, BAD}},
      {"overlong three-byte NUL", "\xE0\x80\x80", {BAD, BAD, BAD}},
      {"surrogate", "\xED\xA0\x80", {BAD, BAD, BAD}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {BAD, BAD, BAD, BAD}},
      {"five-byte form", "\xF8\x88\x80\x80\x80", {BAD, BAD, BAD, BAD, BAD}},
      {"lone continuation byte", "a\x80z", {U'a', BAD, U'z'}},
      {"sequence cut off at the end", "M\xC3", {U'M', BAD}},
      {"sequence broken by ASCII", "\xE2\x94x", {BAD, BAD, U'x'}},
      {"byte never used", "\xFF", {BAD}},
      {"NUL and ESC are characters", std::string("\0\x1b", 2), {U'\0', U'\x1b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8(c.bytes), c.codes) << c.name;
}

TEST(Utf8Test, EncodingIsTheInverseAndRefusesWhatIsNoCharacter) {
  // The values sit at the edges of the encoded lengths: U+07FF is the last of two bytes, U+0800
  // the first of three, U+10000 the first of four.
  for (char32_t code : {U'\0', U'A', U'\u00FF', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000',
                        U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, code);
    EXPECT_EQ(decode_utf8(bytes), std::u32string(1, code)) << std::hex << static_cast<uint32_t>(code);
  }
  std::string bad;
  // A surrogate and a value past U+10FFFF each append the three bytes EF BF BD, so the string ends
  // up six bytes long.
  append_utf8(bad, 0xD800);
  append_utf8(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Test, PrefixCountsCharactersNotBytes) {
  EXPECT_EQ(utf8_prefix("J\xC3\xB6rg", 2), "J\xC3\xB6");
  EXPECT_EQ(utf8_prefix("J\xC3\xB6rg", 1), "J");
  EXPECT_EQ(utf8_prefix("J\xC3\xB6rg", 10), "J\xC3\xB6rg");
  EXPECT_EQ(utf8_prefix("\xFF\xFEz", 2), "\xFF\xFE") << "a bad byte counts as one character";
  EXPECT_EQ(utf8_prefix("", 3), "");
}

TEST(Utf8Test, PrintableUtf8ReplacesControlsAndBadBytes) {
  EXPECT_TRUE(is_control_character(U'\0'));
  EXPECT_TRUE(is_control_character(U'\x1F'));
  EXPECT_TRUE(is_control_character(U'\x7F'));
  EXPECT_TRUE(is_control_character(U'\u0080'));
  EXPECT_TRUE(is_control_character(U'\u009B'));
  EXPECT_FALSE(is_control_character(U' '));
  EXPECT_FALSE(is_control_character(U'\u00A0'));
  // The 14 counts bytes and carries the embedded NUL along. C2 9B is one control character in two
  // bytes and becomes a single replacement, while C2 A0 passes unchanged.
  EXPECT_EQ(printable_utf8(std::string("a\x1b[2J\x07\x7F\xC2\x9B\xC2\xA0\xFF\0z", 14)),
            "a\xEF\xBF\xBD[2J\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0\xEF\xBF\xBD\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace tavo
