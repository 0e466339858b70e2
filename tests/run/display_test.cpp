// The four-window display as drawn on the grid: frames, titles, banner,
// credit strip and their attributes; status lines inside it.
#include <gtest/gtest.h>

#include "run/driver.h"
#include "report/fatal.h"
#include "report/status.h"
#include "screen/screen.h"

namespace tavo {
namespace {

// Draws the display afresh for each test. The grid and the status output outlive a single test, so
// both are reset first and drawing comes last.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_display_mode(DisplayMode::none);
    reset_screen();
    reset_status_output();
    draw_display();
  }
};

// Text of a row as one byte per cell, so columns count directly and frame characters come back as
// CP437 bytes; screen_cell gives them as Unicode instead.
std::string cells(int row, int column, size_t length) {
  return screen_row(row).substr(static_cast<size_t>(column), length);
}

TEST_F(DisplayTest, WindowFramesAtTheirPlaces) {
  // Corners are inclusive: text fits only strictly between them, so rows 4 to 9 in the second
  // window.
  struct Case {
    int top, left, bottom, right;
  } windows[] = {{0, 0, 2, 51}, {3, 0, 10, 79}, {11, 0, 16, 79}, {17, 0, 21, 79}};
  for (const Case& w : windows) {
    EXPECT_EQ(screen_cell(w.top, w.left), (Cell{U'┌', 0x03})) << w.top;
    EXPECT_EQ(screen_cell(w.top, w.right), (Cell{U'┐', 0x03})) << w.top;
    EXPECT_EQ(screen_cell(w.bottom, w.left), (Cell{U'└', 0x03})) << w.top;
    EXPECT_EQ(screen_cell(w.bottom, w.right), (Cell{U'┘', 0x03})) << w.top;
    for (int row = w.top + 1; row < w.bottom; ++row) {
      EXPECT_EQ(screen_cell(row, w.left), (Cell{U'│', 0x03}));
      EXPECT_EQ(screen_cell(row, w.right), (Cell{U'│', 0x03}));
    }
    EXPECT_EQ(screen_cell(w.bottom, w.left + 30), (Cell{U'─', 0x03}));
  }
  // Inside a window the cells are blank; row 22, just below the last frame, is where the cursor is
  // left.
  EXPECT_EQ(screen_cell(5, 40), (Cell{' ', 0x07}));
  EXPECT_EQ(screen_row(22), std::string(80, ' '));
  EXPECT_EQ(cursor_row(), 22);
  EXPECT_EQ(cursor_column(), 0);
}

TEST_F(DisplayTest, TitlesBannerAndCreditStrip) {
  EXPECT_EQ(cells(3, 1, 15), " Scanning Area ");
  EXPECT_EQ(cells(11, 1, 19), " Personal Messages ");
  EXPECT_EQ(cells(17, 1, 17), " Recent Activity ");
  EXPECT_EQ(screen_cell(3, 1).attr, 0x03);
  // The title's 15 characters fill columns 1 to 15, and the frame line resumes at 16.
  EXPECT_EQ(screen_cell(3, 16), (Cell{U'─', 0x03}));
  // The length must equal that of PRODUCT_VERSION, or the comparison fails.
  EXPECT_EQ(cells(1, 1, 11), PRODUCT_VERSION);
  EXPECT_EQ(screen_cell(1, 1).attr, 0x07);
  EXPECT_EQ(screen_cell(1, 51).ch, U'│') << "banner stays inside its window";
  // The strip starts right after the banner window's edge at column 51 and leaves column 79 blank.
  for (int column = 52; column <= 78; ++column) {
    EXPECT_EQ(screen_cell(0, column), (Cell{U'█', 0x04}));
    EXPECT_EQ(screen_cell(1, column).attr, 0x70);
    EXPECT_EQ(screen_cell(2, column), (Cell{U'█', 0x01}));
  }
  EXPECT_EQ(screen_cell(1, 79), (Cell{' ', 0x07}));
}

TEST_F(DisplayTest, StatusLinesScrollInsideTheFrames) {
  // Ten entries overflow both windows. The call with true starts a line, the one with false
  // continues it, so each area takes one row.
  for (int i = 0; i < 10; ++i) {
    show_scan_status("AREA" + std::to_string(i), true);
    show_scan_status("  Scanned 3 messages.", false);
    show_activity("activity " + std::to_string(i));
  }
  EXPECT_EQ(cells(9, 2, 26), "AREA9  Scanned 3 messages.");
  // Six rows hold AREA4 to AREA9; the older ones have scrolled off.
  EXPECT_EQ(cells(4, 2, 5), "AREA4");
  EXPECT_EQ(cells(3, 1, 15), " Scanning Area ");
  // CP437 for the lower left corner and the horizontal line: scrolling left the frame whole.
  EXPECT_EQ(cells(10, 0, 2), "\xC0\xC4");
  // Three rows, 18 to 20, keep activities 7 to 9.
  EXPECT_EQ(cells(18, 2, 10), "activity 7");
  EXPECT_EQ(cells(20, 2, 10), "activity 9");
  EXPECT_EQ(cells(17, 1, 17), " Recent Activity ");
  EXPECT_EQ(cells(21, 0, 1), "\xC0");
  EXPECT_EQ(screen_cell(20, 79).ch, U'│');
}

}  // namespace
}  // namespace tavo
