// The screen: an 80x25 grid of code page 437 cells with PC attribute
// bytes, the four video services the text windows stand on, and the
// terminal the grid is shown on.
//
// The video services change the grid only. present_screen() sends what
// changed since the last call to the terminal in one write (ECMA-48
// sequences, UTF-8 text; see terminal.cpp). Until start_display() is
// called there is no output at all, so tests can draw and inspect the grid.
//
// Display modes: `terminal` draws the grid full-screen; `plain` (stdout is
// not a terminal, or the terminal is smaller than 80x23) shows nothing of
// the grid and the status routines print plain text lines instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
// The terminal must have this many rows and columns for the full display.
constexpr int DISPLAY_MIN_ROWS = 23;
constexpr int DISPLAY_MIN_COLUMNS = 80;
// A last row or column of 0xFFFF means the screen's last.
constexpr int SCREEN_LAST = 0xFFFF;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Video services (the program's one screen).
// Writes `text` in `attr` from (row, column) on, continuing on the next row
// at the end of a row, stopping at the end of the screen. The cursor stays.
void vio_write_char_str_att(std::string_view text, int row, int column, uint8_t attr);
// Moves the rectangle's content up (down) by `lines`; the freed lines get
// `fill`. A count at least the height fills the whole rectangle.
void vio_scroll_up(int top, int left, int bottom, int right, int lines, Cell fill);
void vio_scroll_down(int top, int left, int bottom, int right, int lines, Cell fill);
void vio_set_cursor_pos(int row, int column);

// The grid, for the renderer and for tests. Out-of-range cells read as blank.
Cell screen_cell(int row, int column);
// The characters of one row (raw code page 437 bytes).
std::string screen_row(int row);
int cursor_row();
int cursor_column();
// Blank grid in 0x07, cursor at (0,0); forgets what the terminal shows.
void reset_screen();

enum class DisplayMode { none, terminal, plain };

// Chooses terminal or plain output for stdout and, for a terminal, arranges
// that the terminal is restored (attributes reset, cursor below the
// display) on every exit path, signals included.
void start_display();
// Sets the mode directly (tests).
void set_display_mode(DisplayMode mode);
DisplayMode display_mode();
// True when colour is wanted: NO_COLOR unset or empty.
bool colour_wanted();

// Sends the changes to the terminal (terminal mode), in one write.
void present_screen();
// The bytes present_screen() would send now, marking them as shown; the
// first update of a run clears the terminal first.
std::string take_screen_update();
// The SGR sequence for a PC attribute (with or without colour).
std::string attribute_sequence(uint8_t attr, bool colour);
// Holds back present_screen() until the outermost batch ends.
class ScreenBatch {
 public:
  ScreenBatch();
  ~ScreenBatch();
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;
};

// Plain mode: writes `text` (code page 437) as one UTF-8 line on stdout.
void print_plain_line(std::string_view text);

// Brings the terminal back to normal (terminal mode): final changes
// shown, attributes reset, cursor on its own line below the display.
void finish_display();

}  // namespace tavo
