// Text windows: framed rectangles on the screen, text in one attribute at
// a cell (code page 437 bytes, or UTF-8 for decoded names and subjects),
// scrolling and filling rectangles, clearing the screen and placing the
// cursor. Each operation shows its result on the terminal at once
// (present_screen), unless a ScreenBatch holds it back.
//
// Rows and columns count from 0 at the top left; rectangles are given by
// their first and last row and column, both inclusive.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo {

// Frame styles; each is six code page 437 characters: top-left, top-right,
// bottom-left, bottom-right, horizontal, vertical.
constexpr int FRAME_SINGLE = 0;
constexpr int FRAME_DOUBLE = 1;
constexpr int FRAME_DOUBLE_VERTICAL = 2;
constexpr int FRAME_DOUBLE_HORIZONTAL = 3;

// A fill character that leaves a window's interior untouched when drawn.
constexpr uint8_t NO_FILL = 0xFF;

// A frame line is built in a buffer of this size: at most 129 columns wide.
constexpr int FRAME_LINE_MAX = 129;

struct Window {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  uint8_t frame_attr = 0x03;
  uint8_t text_attr = 0x07;
  int frame_style = FRAME_SINGLE;
  uint8_t fill_char = ' ';
};

// Makes the record; draws nothing. It is a plain value: the screen does not
// depend on it once drawn, and dropping it leaves the screen as it is.
Window create_window(int top, int left, int bottom, int right, uint8_t frame_attr,
                     uint8_t text_attr, int frame_style, uint8_t fill_char);
// Frame, then the interior filled with fill_char in text_attr unless NO_FILL.
void draw_window(const Window& window);
// Text at interior (row, column), (0,0) being the first interior cell.
void window_write(const Window& window, int row, int column, std::string_view text);

// A frame in `attr`; styles outside 0..3 draw as FRAME_SINGLE, and a
// frame wider than FRAME_LINE_MAX columns is not drawn.
void draw_frame(int top, int left, int bottom, int right, int style, uint8_t attr);
void write_text(int row, int column, uint8_t attr, std::string_view text);
// UTF-8 `text`, one cell per character; what a cell may not hold (controls,
// bytes that are not UTF-8, wide and zero-width characters) shows as
// REPLACEMENT_CHARACTER. A caller that must stop at a column cuts the text
// first (utf8_prefix).
void write_utf8_text(int row, int column, uint8_t attr, std::string_view text);
void scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr);
// `ch` is a code page 437 character.
void fill_region(int top, int left, int bottom, int right, uint8_t attr, uint8_t ch);
void clear_screen();
void set_cursor(int row, int column);

}  // namespace tavo
