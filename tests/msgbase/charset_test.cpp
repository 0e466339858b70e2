// Character sets of messages: the CHRS and CHARSET lines, the list of
// names, and decoding with its fallbacks. Expected texts are UTF-8.
#include "msgbase/charset.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// The UTF-8 form of the character that stands for each undecodable byte or control character in
// the expected texts.
const std::string BAD = "\xEF\xBF\xBD";  // U+FFFD

// The name ends at the next blank, so the level number behind it is dropped. CHRS wins over
// CHARSET even when it comes second. The literals are split after \x01 because C is a hex digit
// and would otherwise be read as part of the escape.
TEST(CharsetTest, TheControlLinesNameTheCharset) {
  struct Case {
    std::string control;
    std::string charset;
  } cases[] = {
      {"\x01MSGID: 2:200/1 1\x01" "CHRS: CP866 2\x01PID: x", "CP866"},
      {"\x01" "CHRS: UTF-8 4", "UTF-8"},
      {"\x01" "CHRS:LATIN-1 2", "LATIN-1"},
      {"\x01" "CHRS:   KOI8-R  2", "KOI8-R"},
      {std::string("\x01" "CHRS: UTF-8\0", 13), "UTF-8"},  // terminator read with the lines
      {"\x01" "CHARSET: LATIN1", "LATIN1"},
      {"\x01" "CHARSET: LATIN1\x01" "CHRS: CP850 2", "CP850"},
      {"\x01" "CHRS: ", ""},
      {"\x01MSGID: 2:200/1 1", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(message_charset(c.control), c.charset) << c.control;
}

// The name comes out of a message, so it is looked up in a fixed list and never handed on as
// written. Spelling variants in case and punctuation map to one iconv name. Everything else gives
// an empty string, including UTF-16, which iconv knows, and a name with an iconv suffix such as
// //TRANSLIT.
TEST(CharsetTest, OnlyListedNamesReachIconv) {
  struct Case {
    const char* name;
    const char* iconv_name;
  } cases[] = {
      {"UTF-8", "UTF-8"},        {"utf8", "UTF-8"},           {"CP437", "CP437"},
      {"IBMPC", "CP437"},        {"CP850", "CP850"},          {"CP866", "CP866"},
      {"+7_FIDO", "CP866"},      {"CP1251", "CP1251"},        {"Windows-1251", "CP1251"},
      {"KOI8-R", "KOI8-R"},      {"koi8-u", "KOI8-U"},        {"LATIN-1", "ISO-8859-1"},
      {"ISO-8859-1", "ISO-8859-1"}, {"iso_8859_15", "ISO-8859-15"}, {"MAC", "MACINTOSH"},
      {"", ""},                  {"KLINGON", ""},             {"UTF-16", ""},
      {"CP437//TRANSLIT", ""},   {"../../tmp/x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(iconv_charset_name(c.name), c.iconv_name) << c.name;
}

// A from-name and a subject in each character set real mail brings, with
// what they must show.
TEST(CharsetTest, NamesAndSubjectsDecodeByTheirCharset) {
  // The same letter has a different byte in each set: ö is 0x94 in CP437 and 0xF6 in Latin-1. A
  // wrong mapping therefore shows up as a wrong letter, not as an error.
  struct Case {
    const char* charset;
    std::string from, subject;
    std::string shown_from, shown_subject;
  } cases[] = {
      {"UTF-8", "J\xC3\xB6rg M\xC3\xBCller", "Gr\xC3\xBC\xC3\x9F" "e", "Jörg Müller", "Grüße"},
      {"CP437", "J\x94rg M\x81ller", "Gr\x81\xE1" "e", "Jörg Müller", "Grüße"},
      {"IBMPC", "J\x94rg", "\xC9\xCD\xBB", "Jörg", "╔═╗"},
      {"CP850", "S\x9Bren \x9D" "stergaard", "\xA0rhus", "Søren Østergaard", "árhus"},
      {"CP866", "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2", "\x8F\xE0\xA8\xA2\xA5\xE2",
       "Иван Петров", "Привет"},
      {"CP1251", "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2", "\xCF\xF0\xE8\xE2\xE5\xF2",
       "Иван Петров", "Привет"},
      {"KOI8-R", "\xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7", "\xF0\xD2\xC9\xD7\xC5\xD4",
       "Иван Петров", "Привет"},
      {"KOI8-U", "\xEB\xC9\xA7\xD7", "\xBD\xC1\xCE\xCF\xCB", "Київ", "Ґанок"},
      {"LATIN-1", "J\xF6rg M\xFCller", "Gr\xFC\xDF" "e", "Jörg Müller", "Grüße"},
      {"ISO-8859-1", "Ren\xE9", "Caf\xE9", "René", "Café"},
  };
  for (const Case& c : cases) {
    // One decoder handles both texts, as the two fields of a message share its charset.
    TextDecoder decode(c.charset);
    EXPECT_EQ(decode.decode(c.from), c.shown_from) << c.charset;
    EXPECT_EQ(decode.decode(c.subject), c.shown_subject) << c.charset;
  }
}

// The order is the message's charset, then the caller's default, then CP437. An unknown default is
// passed over like an unknown charset, so a decoder ends up with a usable set in each of these
// cases.
TEST(CharsetTest, UnknownOrMissingCharsetGivesWayToTheDefault) {
  EXPECT_EQ(TextDecoder("").charset(), "CP437");
  EXPECT_EQ(TextDecoder("", "CP866").charset(), "CP866");
  EXPECT_EQ(TextDecoder("KLINGON", "CP866").charset(), "CP866");
  EXPECT_EQ(TextDecoder("KLINGON", "NOT-A-CHARSET").charset(), "CP437");
  EXPECT_EQ(TextDecoder("UTF-8", "CP866").charset(), "UTF-8");
  TextDecoder russian("KLINGON", "CP866");
  EXPECT_EQ(russian.decode("\x88\xA2\xA0\xAD"), "Иван");
}

// Each bad byte gives one replacement, and decoding goes on at the very next byte. In "J\xF6rg"
// the 0xF6 would open a four-byte sequence, yet "rg" is kept. The encoded surrogate ED A0 80 gives
// three replacements, and the five-byte form F8 88 80 80 80 gives five.
TEST(CharsetTest, UndecodableBytesShowAsReplacementCharacters) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"UTF-8", "J\xF6rg", "J" + BAD + "rg"},                      // Latin-1 under a UTF-8 label
      {"UTF-8", "M\xC3\xBC\xC3", "Mü" + BAD},                      // cut in a sequence at 35 bytes
      {"UTF-8", "\xF8\x88\x80\x80\x80!", BAD + BAD + BAD + BAD + BAD + "!"},  // iconv lets it by
      {"UTF-8", "\xED\xA0\x80", BAD + BAD + BAD},
      {"CP1251", "a\x98z", "a" + BAD + "z"},                       // a byte CP1251 leaves out
      {"ASCII", "caf\xE9", "caf" + BAD},
  };
  for (const Case& c : cases) EXPECT_EQ(TextDecoder(c.charset).decode(c.bytes), c.shown) << c.bytes;
}

// Decoded text may reach a terminal, where ESC [2J clears the screen. Only the control character
// is replaced; the harmless rest of the sequence stays visible. C1 controls count too, whether
// they come as C2 9B in UTF-8 or as the single byte 9B in Latin-1.
TEST(CharsetTest, NoControlCharacterSurvivesDecoding) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"CP437", "\x1b[2J\x07", BAD + "[2J" + BAD},
      {"CP437", std::string("a\0\x7F", 3), "a" + BAD + BAD},
      {"UTF-8", "\xC2\x9B" "31m", BAD + "31m"},                  // C1 CSI
      {"LATIN-1", "\x9B" "31m\x85", BAD + "31m" + BAD},          // C1 from a single byte
      {"KOI8-R", "\x1b]0;title\x07", BAD + "]0;title" + BAD},
  };
  for (const Case& c : cases) {
    std::string shown = TextDecoder(c.charset).decode(c.bytes);
    EXPECT_EQ(shown, c.shown) << c.charset;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
    // replacement character itself would fail the check.
    for (char byte : shown) EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20) << c.charset;
  }
}

TEST(CharsetTest, OneDecoderServesManyTexts) {
  TextDecoder decode("UTF-8");
  // If the 0xC3 were kept, the 0xBC that opens the next text would complete it to ü.
  EXPECT_EQ(decode.decode("M\xC3"), "M" + BAD);  // a cut sequence leaves no state behind
  EXPECT_EQ(decode.decode("\xBC" "x"), BAD + "x");
  EXPECT_EQ(decode.decode(""), "");
  // 302 bytes in, with a two-byte character at the very end: long input must come out whole.
  EXPECT_EQ(decode.decode(std::string(300, 'a') + "\xC3\xB6"), std::string(300, 'a') + "ö");
}

}  // namespace
}  // namespace tavo
