// The cell grid and the video services that change it.
#include "screen/screen.h"

#include "screen/cp437.h"
#include "screen/terminal.h"
#include "screen/unicode.h"

#include <algorithm>
#include <array>

namespace tavo {

namespace {

// The one grid that all the services below share, indexed row first. operator[] checks no bounds,
// so each function must clip or test its indexes before it touches a cell.
std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> grid;
int cursor_r = 0;
int cursor_c = 0;

int last_row(int row) { return row == SCREEN_LAST ? SCREEN_ROWS - 1 : std::min(row, SCREEN_ROWS - 1); }
int last_column(int column) {
  return column == SCREEN_LAST ? SCREEN_COLUMNS - 1 : std::min(column, SCREEN_COLUMNS - 1);
}

struct Rect {
  int top, left, bottom, right;
  bool empty() const { return top > bottom || left > right; }
};

// Only the near edges are raised to 0 and only the far edges lowered, so a rectangle wholly off
// the grid comes out inverted and empty() catches it: rows 30 to 40 become 30 to 24.
Rect clip(int top, int left, int bottom, int right) {
  return Rect{std::max(top, 0), std::max(left, 0), last_row(bottom), last_column(right)};
}

void fill_row(const Rect& r, int row, Cell fill) {
  for (int c = r.left; c <= r.right; ++c) grid[row][c] = fill;
}

void copy_row(const Rect& r, int to, int from) {
  for (int c = r.left; c <= r.right; ++c) grid[to][c] = grid[from][c];
}

// Puts the characters in `attr` from (row, column) on, wrapping at the end
// of a row and stopping at the end of the screen.
void write_cells(std::u32string_view text, int row, int column, uint8_t attr) {
  if (row < 0 || column < 0) return;
  for (char32_t ch : text) {
    // Tested before a character is stored, so a start column of 80 or more also begins at column 0
    // of the next row.
    if (column >= SCREEN_COLUMNS) {
      column = 0;
      ++row;
    }
    if (row >= SCREEN_ROWS) return;
    grid[row][column++] = Cell{ch, attr};
  }
}

}  // namespace

void vio_write_char_str_att(std::string_view text, int row, int column, uint8_t attr) {
  write_cells(cp437_to_unicode(text), row, column, attr);
}

void vio_write_unicode_str_att(std::u32string_view text, int row, int column, uint8_t attr) {
  std::u32string shown(text);
  // write_cells stores what it is given, so the replacement has to happen here. One character
  // still makes one cell, which keeps later columns in place.
  for (char32_t& ch : shown) ch = cell_character(ch);
  write_cells(shown, row, column, attr);
}

void vio_scroll_up(int top, int left, int bottom, int right, int lines, Cell fill) {
  Rect r = clip(top, left, bottom, right);
  if (r.empty() || lines <= 0) return;
  int height = r.bottom - r.top + 1;
  // Without this cap a large count would start the fill loop above r.top and overwrite rows
  // outside the rectangle.
  int shift = std::min(lines, height);
  // Runs downwards so that each row is read before it is overwritten. Rows 2 to 6 scrolled by 2
  // copy 4, 5 and 6 to 2, 3 and 4, then 5 and 6 are filled.
  for (int row = r.top; row + shift <= r.bottom; ++row) copy_row(r, row, row + shift);
  for (int row = r.bottom - shift + 1; row <= r.bottom; ++row) fill_row(r, row, fill);
}

void vio_scroll_down(int top, int left, int bottom, int right, int lines, Cell fill) {
  Rect r = clip(top, left, bottom, right);
  if (r.empty() || lines <= 0) return;
  int height = r.bottom - r.top + 1;
  int shift = std::min(lines, height);
  // Runs upwards for the same reason: copying from the top down would overwrite source rows not
  // yet read.
  for (int row = r.bottom; row - shift >= r.top; --row) copy_row(r, row, row - shift);
  for (int row = r.top; row < r.top + shift; ++row) fill_row(r, row, fill);
}

void vio_set_cursor_pos(int row, int column) {
  cursor_r = std::clamp(row, 0, SCREEN_ROWS - 1);
  cursor_c = std::clamp(column, 0, SCREEN_COLUMNS - 1);
}

Cell screen_cell(int row, int column) {
  if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) return Cell{};
  return grid[row][column];
}

std::string screen_row(int row) {
  std::string text;
  for (char32_t ch : screen_row_unicode(row)) text += static_cast<char>(unicode_to_cp437(ch));
  return text;
}

std::u32string screen_row_unicode(int row) {
  std::u32string text;
  // Reading through screen_cell makes a row outside the grid come back as 80 blanks.
  for (int c = 0; c < SCREEN_COLUMNS; ++c) text += screen_cell(row, c).ch;
  return text;
}

int cursor_row() { return cursor_r; }
int cursor_column() { return cursor_c; }

void reset_screen() {
  for (auto& row : grid) row.fill(Cell{});
  cursor_r = cursor_c = 0;
  forget_terminal_state();
}

}  // namespace tavo
