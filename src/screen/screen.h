// The screen: an 80x25 grid of cells, each a Unicode character with a PC
// attribute byte, the video services the text windows stand on, and the
// terminal the grid is shown on.
//
// Text reaches the grid in one of two forms: code page 437 bytes (frames
// and the program's own texts) or Unicode characters (names and subjects a
// message holds, once decoded). A cell only ever holds a character that
// takes one column and is no control character (see unicode.h).
//
// The video services change the grid only. present_screen() sends what
// changed since the last call to the terminal in one write (ECMA-48
// sequences, then UTF-8 text or ASCII stand-ins by the locale's character
// set; see terminal.cpp). Until start_display() is called there is no
// output at all, so tests can draw and inspect the grid.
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
  char32_t ch = U' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Video services (the program's one screen).
// Writes code page 437 `text` in `attr` from (row, column) on, continuing
// on the next row at the end of a row, stopping at the end of the screen.
// The cursor stays.
void vio_write_char_str_att(std::string_view text, int row, int column, uint8_t attr);
// The same for Unicode characters, one cell each; a character a cell may
// not hold shows as REPLACEMENT_CHARACTER.
void vio_write_unicode_str_att(std::u32string_view text, int row, int column, uint8_t attr);
// Moves the rectangle's content up (down) by `lines`; the freed lines get
// `fill`. A count at least the height fills the whole rectangle.
void vio_scroll_up(int top, int left, int bottom, int right, int lines, Cell fill);
void vio_scroll_down(int top, int left, int bottom, int right, int lines, Cell fill);
void vio_set_cursor_pos(int row, int column);

// The grid, for the renderer and for tests. Out-of-range cells read as blank.
Cell screen_cell(int row, int column);
// The characters of one row as code page 437 bytes, '?' for a character
// that code page has not.
std::string screen_row(int row);
// The characters of one row.
std::u32string screen_row_unicode(int row);
int cursor_row();
int cursor_column();
// Blank grid in 0x07, cursor at (0,0); forgets what the terminal shows.
void reset_screen();

enum class DisplayMode { none, terminal, plain };

// Chooses terminal or plain output for stdout and the output character set
// of the locale and, for a terminal, arranges that the terminal is restored (attributes reset, cursor below the
// display) on every exit path, signals included.
void start_display();
// Sets the mode directly (tests).
void set_display_mode(DisplayMode mode);
DisplayMode display_mode();
// True when colour is wanted: NO_COLOR unset or empty.
bool colour_wanted();

// How characters go out: as UTF-8, or as ASCII stand-ins (unicode.h).
enum class OutputCharset { utf8, ascii };
// UTF-8 when the character set of the locale the environment names
// (LC_ALL, LC_CTYPE, LANG) is UTF-8, else ASCII. The program's own locale
// is left as it is.
OutputCharset locale_output_charset();
// Chosen by start_display(); UTF-8 until then. Set directly by tests.
void set_output_charset(OutputCharset charset);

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

// Plain mode: writes `text` (code page 437) as one line on stdout, in the
// output character set.
void print_plain_line(std::string_view text);
// The same for a UTF-8 text (a decoded name or subject, or a line holding
// one): controls, bytes that are not UTF-8 and characters of no width show
// as REPLACEMENT_CHARACTER.
void print_plain_utf8_line(std::string_view text);

// Brings the terminal back to normal (terminal mode): final changes
// shown, attributes reset, cursor on its own line below the display.
void finish_display();

}  // namespace tavo
