// Unicode text on the screen: what a cell may hold, UTF-8 written cell by
// cell, and how the cells and plain lines go out under a UTF-8 and an
// ASCII output character set.
#include "screen/unicode.h"

#include <gtest/gtest.h>

#include "screen/screen.h"
#include "screen/window.h"
#include "support/stdout_capture.h"

namespace tavo {
namespace {

// Short name for the character expected wherever the code refuses one; under ASCII output it is
// shown as a question mark.
constexpr char32_t BAD = REPLACEMENT_CHARACTER;

// The screen, display mode and output character set are shared state, so each test starts from a
// blank screen in UTF-8. NO_COLOR is unset because some tests expect colour sequences in the
// output.
class UnicodeScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NO_COLOR");
    set_display_mode(DisplayMode::none);
    set_output_charset(OutputCharset::utf8);
    reset_screen();
  }
  // A test may end with ASCII output set; putting UTF-8 back keeps that from reaching tests that
  // do not use this fixture.
  void TearDown() override { set_output_charset(OutputCharset::utf8); }
};

TEST(UnicodeTest, CellsHoldOnlyCharactersOfOneColumn) {
  struct Case {
    const char* name;
    // The two results differ just for the wide characters: they need two columns, which one cell
    // cannot give, while a plain line has no grid to upset. Controls, combining marks and
    // invisible or direction characters are refused in both.
    char32_t code, in_cell, in_line;
  } cases[] = {
      {"ASCII", U'A', U'A', U'A'},
      {"Latin", U'ö', U'ö', U'ö'},
      {"Cyrillic", U'Ж', U'Ж', U'Ж'},
      {"box drawing", U'╔', U'╔', U'╔'},
      {"no-break space", U'\u00A0', U'\u00A0', U'\u00A0'},
      {"NUL", U'\0', BAD, BAD},
      {"ESC", U'\x1b', BAD, BAD},
      {"DEL", U'\x7F', BAD, BAD},
      {"C1 CSI", U'\u009B', BAD, BAD},
      {"wide CJK", U'漢', BAD, U'漢'},
      {"wide emoji", U'\U0001F600', BAD, U'\U0001F600'},
      {"combining acute", U'\u0301', BAD, BAD},
      {"right-to-left override", U'\u202E', BAD, BAD},
      {"zero-width space", U'\u200B', BAD, BAD},
      {"line separator", U'\u2028', BAD, BAD},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_character(c.code), c.in_cell) << c.name;
    EXPECT_EQ(line_character(c.code), c.in_line) << c.name;
  }
}

TEST(UnicodeTest, AsciiStandIns) {
  struct Case {
    char32_t code;
    char shown;
  } cases[] = {
      {U'a', 'a'},  {U'~', '~'},  {U'─', '-'}, {U'═', '-'}, {U'│', '|'}, {U'║', '|'},
      {U'┌', '+'},  {U'╝', '+'},  {U'┼', '+'}, {U'█', '#'}, {U'░', '#'}, {U'ö', '?'},
      {U'Ж', '?'},  {BAD, '?'},   {U'\x1b', '?'}, {U'\u009B', '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_stand_in(c.code), c.shown) << std::hex << uint32_t(c.code);
  }
}

TEST_F(UnicodeScreenTest, Utf8TextTakesOneCellPerCharacter) {
  write_utf8_text(2, 3, 0x1E, "J\xC3\xB6rg \xE6\xBC\xA2 \xD0\x96");
  // The text is eight characters in columns 3 to 10, so the ten cells read here end in two blanks.
  // The wide character is replaced but still takes one cell, at column 8.
  EXPECT_EQ(screen_row_unicode(2).substr(3, 10), U"Jörg " + std::u32string(1, BAD) + U" Ж  ");
  EXPECT_EQ(screen_cell(2, 3).attr, 0x1E);
  EXPECT_EQ(screen_cell(2, 11), Cell{}) << "the text takes 8 cells";
  EXPECT_EQ(screen_row(2).substr(3, 4), "J\x94rg") << "rows read back as code page 437";
  EXPECT_EQ(screen_row(2).substr(8, 3), "?\x20?") << "characters code page 437 has not";
}

TEST_F(UnicodeScreenTest, Utf8TextCannotPlaceEscapesOrBadBytesInCells) {
  // The explicit length carries the text past its embedded NUL, and the literal is split so that
  // the letters a and b are not read as hex digits. The lone 0x9B gives one replacement, C2 9B
  // decodes to the control U+009B and gives one, and the cut-off E2 94 gives one for each byte.
  write_utf8_text(0, 0, 0x07, std::string("\x1b[2J\x9b\xC2\x9B" "a\xE2\x94" "b\0c", 14));
  std::u32string expected = {BAD, U'[', U'2', U'J', BAD, BAD, U'a', BAD, BAD, U'b', BAD, U'c'};
  EXPECT_EQ(screen_row_unicode(0).substr(0, expected.size()), expected);
  // The call that takes decoded characters filters them too, so the check does not rest on UTF-8
  // decoding alone.
  vio_write_unicode_str_att(U"\x1b\u009B\U0010FFFF", 1, 0, 0x07);
  EXPECT_EQ(screen_row_unicode(1).substr(0, 3), std::u32string(3, BAD));
}

TEST_F(UnicodeScreenTest, FramesAndTextGoOutByTheOutputCharset) {
  draw_frame(0, 0, 2, 4, FRAME_DOUBLE, 0x03);
  write_utf8_text(1, 1, 0x07, "\xC3\xB6\xE2\x94\x80\xE2\x96\x88");
  // The character set is changed after drawing: cells keep Unicode, and the conversion happens
  // when the update is taken.
  set_output_charset(OutputCharset::ascii);
  std::string ascii = take_screen_update();
  for (char byte : ascii) EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << ascii;
  EXPECT_NE(ascii.find("+---+"), std::string::npos) << ascii;
  // The three characters fill the interior, columns 1 to 3; the colour changes from the frame's
  // 0x03 to the text's 0x07 and back.
  EXPECT_NE(ascii.find("|\x1b[0;37;40m?-#\x1b[0;36;40m|"), std::string::npos) << ascii;

  // After a reset the next update sends the whole screen, so the same drawing can be compared
  // again in UTF-8.
  reset_screen();
  set_output_charset(OutputCharset::utf8);
  draw_frame(0, 0, 2, 4, FRAME_DOUBLE, 0x03);
  write_utf8_text(1, 1, 0x07, "\xC3\xB6\xE2\x94\x80\xE2\x96\x88");
  std::string utf8 = take_screen_update();
  EXPECT_NE(utf8.find("╔═══╗"), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("║\x1b[0;37;40mö─█\x1b[0;36;40m║"), std::string::npos) << utf8;
}

TEST_F(UnicodeScreenTest, PlainLinesGoOutByTheOutputCharset) {
  // The first line is code page 437 and the second UTF-8, so both ways in are run under each
  // setting below.
  auto lines = [] {
    print_plain_line("\xDA\xC4 caf\x82 \x01");
    print_plain_utf8_line("J\xC3\xB6rg \x1b[31m\xE6\xBC\xA2\xCC\x81\xFF");
  };
  set_display_mode(DisplayMode::plain);
  EXPECT_EQ(test::capture_stdout(lines),
            "┌─ café ☺\n"
            "Jörg \xEF\xBF\xBD[31m漢\xEF\xBF\xBD\xEF\xBF\xBD\n");
  set_output_charset(OutputCharset::ascii);
  EXPECT_EQ(test::capture_stdout(lines),
            "+- caf? ?\n"
            "J?rg ?[31m???\n");
  set_display_mode(DisplayMode::terminal);
  EXPECT_EQ(test::capture_stdout(lines), "") << "plain lines only in plain mode";
  set_display_mode(DisplayMode::none);
}

}  // namespace
}  // namespace tavo
