// Text windows on the cell grid: frames, fills, text, scrolling.
#include "screen/window.h"

#include <gtest/gtest.h>

#include "screen/cp437.h"
#include "screen/screen.h"

namespace tavo {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_display_mode(DisplayMode::none);
    reset_screen();
  }
};

// Rows read back as code page 437, one byte per cell, so byte offsets equal columns and expected
// strings are written in that code page.
std::string cells(int row, int column, size_t length) {
  return screen_row(row).substr(static_cast<size_t>(column), length);
}

TEST_F(WindowTest, FrameStylesUseTheirSixCharacters) {
  // The two mixed styles are named for their double lines: FRAME_DOUBLE_VERTICAL has single
  // horizontals, 0xC4, and double sides, 0xBA.
  struct Case {
    int style;
    std::string corners;  // top-left, top-right, bottom-left, bottom-right
    uint8_t horizontal, vertical;
  } cases[] = {
      {FRAME_SINGLE, "\xDA\xBF\xC0\xD9", 0xC4, 0xB3},
      {FRAME_DOUBLE, "\xC9\xBB\xC8\xBC", 0xCD, 0xBA},
      {FRAME_DOUBLE_VERTICAL, "\xD6\xB7\xD3\xBD", 0xC4, 0xBA},
      {FRAME_DOUBLE_HORIZONTAL, "\xD5\xB8\xD4\xBE", 0xCD, 0xB3},
  };
  for (const Case& c : cases) {
    // A blank screen for each style, so that the checks for untouched cells cannot see the frame
    // before.
    reset_screen();
    // Both corners are inclusive: rows 2 to 5 and columns 3 to 9. That leaves columns 4 to 8 for
    // the horizontals and rows 3 and 4 for the sides.
    draw_frame(2, 3, 5, 9, c.style, 0x1E);
    EXPECT_EQ(cells(2, 3, 1), c.corners.substr(0, 1)) << c.style;
    EXPECT_EQ(cells(2, 9, 1), c.corners.substr(1, 1)) << c.style;
    EXPECT_EQ(cells(5, 3, 1), c.corners.substr(2, 1)) << c.style;
    EXPECT_EQ(cells(5, 9, 1), c.corners.substr(3, 1)) << c.style;
    for (int col = 4; col <= 8; ++col) {
      EXPECT_EQ(screen_cell(2, col).ch, cp437_to_unicode(c.horizontal));
      EXPECT_EQ(screen_cell(5, col).ch, cp437_to_unicode(c.horizontal));
    }
    for (int row = 3; row <= 4; ++row) {
      EXPECT_EQ(screen_cell(row, 3).ch, cp437_to_unicode(c.vertical));
      EXPECT_EQ(screen_cell(row, 9).ch, cp437_to_unicode(c.vertical));
      EXPECT_EQ(screen_cell(row, 3).attr, 0x1E);
      EXPECT_EQ(screen_cell(row, 5), Cell{}) << "interior untouched by draw_frame";
    }
    EXPECT_EQ(screen_cell(1, 3), Cell{});
    EXPECT_EQ(screen_cell(6, 9), Cell{});
    EXPECT_EQ(screen_cell(3, 10), Cell{});
  }
}

TEST_F(WindowTest, TwoRowFrameHasNoSides) {
  // Rows 0 and 1 are the top and bottom edges, with no row between them to hold a side.
  draw_frame(0, 0, 1, 4, FRAME_SINGLE, 0x03);
  EXPECT_EQ(cells(0, 0, 5), "\xDA\xC4\xC4\xC4\xBF");
  EXPECT_EQ(cells(1, 0, 5), "\xC0\xC4\xC4\xC4\xD9");
  EXPECT_EQ(cells(2, 0, 5), "     ");
}

TEST_F(WindowTest, DrawWindowFillsInteriorUnlessNoFill) {
  // A background of x in 0x4F shows which cells the windows below overwrite.
  fill_region(0, 0, 10, 20, 0x4F, 'x');
  draw_window(create_window(1, 1, 4, 8, 0x03, 0x17, FRAME_SINGLE, '.'));
  // The window spans columns 1 to 8, so six fill characters stand between the sides. The interior
  // takes 0x17 and the frame 0x03.
  EXPECT_EQ(cells(2, 1, 8), "\xB3......\xB3");
  EXPECT_EQ(screen_cell(2, 2).attr, 0x17);
  EXPECT_EQ(screen_cell(2, 1).attr, 0x03);
  EXPECT_EQ(screen_cell(2, 0), (Cell{'x', 0x4F}));

  // With NO_FILL the interior keeps both its characters and its attributes from the background.
  draw_window(create_window(5, 1, 8, 8, 0x03, 0x17, FRAME_SINGLE, NO_FILL));
  EXPECT_EQ(cells(6, 1, 8), "\xB3xxxxxx\xB3");
  EXPECT_EQ(screen_cell(6, 2).attr, 0x4F);
}

TEST_F(WindowTest, WindowWriteCountsFromTheInterior) {
  Window w = create_window(0, 0, 2, 51, 0x03, 0x07, FRAME_SINGLE, ' ');
  draw_window(w);
  window_write(w, 0, 0, "Hi");
  EXPECT_EQ(cells(1, 1, 2), "Hi");
  Window inner = create_window(3, 10, 8, 30, 0x03, 0x2A, FRAME_SINGLE, ' ');
  // Position 1, 2 lands at row 3 + 1 + 1 = 5 and column 10 + 1 + 2 = 13, as the frame takes one
  // cell on each side. The text takes the interior attribute, and the window need not be drawn
  // first.
  window_write(inner, 1, 2, "x");
  EXPECT_EQ(screen_cell(5, 13), (Cell{'x', 0x2A}));
}

TEST_F(WindowTest, WriteTextWrapsAtTheRowEndAndStopsAtTheScreenEnd) {
  write_text(0, 78, 0x07, "abcd");
  EXPECT_EQ(cells(0, 78, 2), "ab");
  EXPECT_EQ(cells(1, 0, 2), "cd");
  // Only y fits in the last cell; z is dropped and does not wrap round to the top left.
  write_text(24, 79, 0x07, "yz");
  EXPECT_EQ(screen_cell(24, 79).ch, 'y');
  EXPECT_EQ(screen_cell(0, 0).ch, ' ');

  reset_screen();
  write_text(3, 3, 0x4E, "");
  for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_EQ(screen_row(row), std::string(80, ' '));
}

TEST_F(WindowTest, ScrollUpMovesOnlyTheRectangle) {
  // Rows 17 to 21 hold the letters a to e between bars, so each row can be recognised after the
  // move.
  for (int row = 17; row <= 21; ++row)
    write_text(row, 0, 0x03, "|" + std::string(78, char('a' + row - 17)) + "|");
  // Moves rows 18 to 20, columns 1 to 78, up by one: b is lost, c and d move up, and row 20
  // becomes blank in 0x07. Rows 17 and 21 and the bars in columns 0 and 79 lie outside and must
  // stay.
  scroll_up(1, 18, 1, 20, 78, 0x07);
  EXPECT_EQ(cells(17, 1, 78), std::string(78, 'a'));
  EXPECT_EQ(cells(18, 1, 78), std::string(78, 'c'));
  EXPECT_EQ(cells(19, 1, 78), std::string(78, 'd'));
  EXPECT_EQ(cells(20, 1, 78), std::string(78, ' '));
  EXPECT_EQ(screen_cell(20, 5).attr, 0x07);
  EXPECT_EQ(cells(21, 1, 78), std::string(78, 'e'));
  for (int row = 17; row <= 21; ++row) {
    EXPECT_EQ(screen_cell(row, 0).ch, '|');
    EXPECT_EQ(screen_cell(row, 79).ch, '|');
  }
}

TEST_F(WindowTest, ScrollByMoreThanTheHeightFillsAndScrollDownShifts) {
  write_text(0, 0, 0x07, "top");
  write_text(1, 0, 0x07, "mid");
  // Three rows and columns move down by one: the freed top row gets the fill cell, and the blank
  // third row drops out.
  vio_scroll_down(0, 0, 2, 2, 1, Cell{'-', 0x01});
  EXPECT_EQ(cells(0, 0, 3), "---");
  EXPECT_EQ(cells(1, 0, 3), "top");
  EXPECT_EQ(cells(2, 0, 3), "mid");
  // The region is two by two with inclusive corners, so column 2 keeps its dash and the p of top.
  fill_region(0, 0, 1, 1, 0x70, '#');
  EXPECT_EQ(cells(0, 0, 3), "##-");
  EXPECT_EQ(cells(1, 0, 3), "##p");
  clear_screen();
  EXPECT_EQ(screen_cell(24, 79), Cell{});
  EXPECT_EQ(screen_cell(0, 0), Cell{});
}

TEST_F(WindowTest, SetCursorPlacesIt) {
  set_cursor(22, 0);
  EXPECT_EQ(cursor_row(), 22);
  EXPECT_EQ(cursor_column(), 0);
}

}  // namespace
}  // namespace tavo
