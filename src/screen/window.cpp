// Text windows over the video services of screen.h.
#include "screen/window.h"

#include <array>
#include <string>

#include "platform/utf8.h"
#include "screen/cp437.h"
#include "screen/screen.h"

namespace tavo {

namespace {

// FRAME_STYLES fills these fields by position, so their order must match its rows.
struct FrameChars {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

constexpr std::array<FrameChars, 4> FRAME_STYLES = {{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // FRAME_SINGLE
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // FRAME_DOUBLE
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  // FRAME_DOUBLE_VERTICAL
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},  // FRAME_DOUBLE_HORIZONTAL
}};

// The largest line count: scrolling by it fills the whole rectangle.
constexpr int FILL_ALL = 0xFFFF;

// Needs a width of at least 1, since front() and back() are undefined on an empty string;
// draw_frame lets through nothing below 2.
std::string frame_line(int width, uint8_t first, uint8_t middle, uint8_t last) {
  std::string line(static_cast<size_t>(width), static_cast<char>(middle));
  line.front() = static_cast<char>(first);
  line.back() = static_cast<char>(last);
  return line;
}

}  // namespace

Window create_window(int top, int left, int bottom, int right, uint8_t frame_attr,
                     uint8_t text_attr, int frame_style, uint8_t fill_char) {
  return Window{top, left, bottom, right, frame_attr, text_attr, frame_style, fill_char};
}

void draw_window(const Window& w) {
  // The frame and the fill each present the screen themselves. Batches nest, so the one inside
  // draw_frame sends nothing, and both parts go out together when this one ends.
  ScreenBatch batch;
  draw_frame(w.top, w.left, w.bottom, w.right, w.frame_style, w.frame_attr);
  if (w.fill_char != NO_FILL)
    fill_region(w.top + 1, w.left + 1, w.bottom - 1, w.right - 1, w.text_attr, w.fill_char);
}

void window_write(const Window& w, int row, int column, std::string_view text) {
  // The 1 steps over the frame. Text is not cut at the window's right edge, so the caller must
  // keep it short enough to spare the frame.
  write_text(w.top + 1 + row, w.left + 1 + column, w.text_attr, text);
}

void draw_frame(int top, int left, int bottom, int right, int style, uint8_t attr) {
  int width = right - left + 1;
  // Two columns and two rows are the least that hold four separate corners.
  if (width < 2 || width > FRAME_LINE_MAX || bottom <= top) return;
  const FrameChars& f = FRAME_STYLES[style >= 0 && style < 4 ? style : FRAME_SINGLE];
  ScreenBatch batch;
  vio_write_char_str_att(frame_line(width, f.top_left, f.horizontal, f.top_right), top, left, attr);
  vio_write_char_str_att(frame_line(width, f.bottom_left, f.horizontal, f.bottom_right), bottom,
                         left, attr);
  // The sides are drawn as one-column scrolls by their full height, which leaves only fill. Rows 2
  // to 10 give 7 lines for rows 3 to 9; a two-row frame gives 0, and the scroll returns at once.
  int sides = bottom - top - 1;
  // A fill cell goes into the grid as it is, so the code page byte must be converted here.
  Cell vertical{cp437_to_unicode(f.vertical), attr};
  vio_scroll_down(top + 1, left, bottom - 1, left, sides, vertical);
  vio_scroll_down(top + 1, right, bottom - 1, right, sides, vertical);
}

void write_text(int row, int column, uint8_t attr, std::string_view text) {
  // Returns before present_screen(), so an empty text does not send changes still waiting in the
  // grid.
  if (text.empty()) return;
  vio_write_char_str_att(text, row, column, attr);
  present_screen();
}

void write_utf8_text(int row, int column, uint8_t attr, std::string_view text) {
  if (text.empty()) return;
  vio_write_unicode_str_att(decode_utf8(text), row, column, attr);
  present_screen();
}

void scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr) {
  vio_scroll_up(top, left, bottom, right, lines, Cell{' ', attr});
  present_screen();
}

void fill_region(int top, int left, int bottom, int right, uint8_t attr, uint8_t ch) {
  // The count is cut to the rectangle's height, so no row is copied and every row is filled. An
  // inverted rectangle, such as the interior of a two-row window, is left alone.
  vio_scroll_up(top, left, bottom, right, FILL_ALL, Cell{cp437_to_unicode(ch), attr});
  present_screen();
}

void clear_screen() { fill_region(0, 0, SCREEN_LAST, SCREEN_LAST, 0x07, ' '); }

void set_cursor(int row, int column) {
  vio_set_cursor_pos(row, column);
  present_screen();
}

}  // namespace tavo
