// The terminal the grid is shown on: choosing the display mode and the
// output character set, turning changed cells into one write of ECMA-48
// sequences and characters, and putting the terminal back on every exit
// path.
//
// Characters go out as UTF-8 when the locale's character set is UTF-8;
// under any other locale (C, POSIX, a legacy one) as ASCII stand-ins, so
// frames are drawn with + - | and a name shows its letters outside ASCII as
// '?'. Plain output lines follow the same rule.
//
// Sequences used (ESC is 0x1B, CSI is ESC [):
//   CUP (Cursor Position)          CSI row ; column H   (both from 1)
//   ED  (Erase in Display, all)    CSI 2 J
//   SGR (Select Graphic Rendition) CSI 0 ; ... m
//       0 reset, 7 reverse video,
//       30-37 / 90-97 foreground, 40-47 / 100-107 background
//
// PC attributes: low nibble foreground, high nibble background, colours in
// the order black, blue, green, cyan, red, magenta, brown, light grey (bit
// 3 bright). ANSI numbers them black, red, green, yellow, blue, magenta,
// cyan, white, hence the mapping table. With NO_COLOR set (not empty) a
// cell on a non-black background shows in reverse video, all else plain.
#include "screen/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "screen/cp437.h"
#include "screen/screen.h"
#include "screen/unicode.h"

namespace tavo {

namespace {

constexpr std::array<int, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr const char* CSI = "\x1b[";
// The cursor's place at exit: the line below the display.
constexpr int EXIT_ROW = 22;
// Written from a signal handler, so it is a fixed text: reset, CUP 23;1.
constexpr char SIGNAL_RESTORE[] = "\x1b[0m\x1b[23;1H";

DisplayMode mode = DisplayMode::none;
OutputCharset charset = OutputCharset::utf8;
int terminal_rows = SCREEN_ROWS;
int batch_depth = 0;
bool cleared = false;
bool finished = false;
std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> shown;
int shown_cursor_row = -1;
int shown_cursor_column = -1;

// Set once stdout is a pipe or socket no one reads any more: the rest of
// the run's output is dropped (the run itself goes on, SIGPIPE ignored).
volatile sig_atomic_t output_closed = 0;

void write_all(const char* data, size_t size) {
  while (size > 0 && !output_closed) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) output_closed = 1;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void write_all(const std::string& text) { write_all(text.data(), text.size()); }

std::string cursor_position(int row, int column) {
  return CSI + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void on_signal(int signo) {
  write_all(SIGNAL_RESTORE, sizeof SIGNAL_RESTORE - 1);
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

void on_exit() { finish_display(); }

// Rows and columns of the terminal on stdout, or false when it is none.
bool terminal_size(int& rows, int& columns) {
  if (!isatty(STDOUT_FILENO)) return false;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

void append_shown(std::string& out, char32_t ch) {
  if (charset == OutputCharset::utf8) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);  // most of every line
    } else {
      append_utf8(out, ch);
    }
  } else {
    out += ascii_stand_in(ch);
  }
}

void print_plain_characters(std::u32string_view text) {
  if (mode != DisplayMode::plain) return;
  std::string line;
  line.reserve(text.size() + 1);
  for (char32_t ch : text) append_shown(line, ch);
  write_all(line + "\n");
}

bool dumb_terminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

}  // namespace

void forget_terminal_state() {
  cleared = false;
  for (auto& row : shown) row.fill(Cell{});
  shown_cursor_row = shown_cursor_column = -1;
}

bool colour_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || *no_colour == '\0';
}

std::string attribute_sequence(uint8_t attr, bool colour) {
  std::string sgr = std::string(CSI) + "0";
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x0F;
  if (!colour) {
    if (bg != 0) sgr += ";7";
  } else {
    sgr += ";" + std::to_string((fg & 8 ? 90 : 30) + PC_TO_ANSI[fg & 7]);
    sgr += ";" + std::to_string((bg & 8 ? 100 : 40) + PC_TO_ANSI[bg & 7]);
  }
  return sgr + "m";
}

std::string take_screen_update() {
  bool colour = colour_wanted();
  std::string out;
  if (!cleared) {
    out += std::string(CSI) + "0m" + CSI + "H" + CSI + "2J";
    for (auto& row : shown) row.fill(Cell{0, 0xFF});  // nothing matches: all is sent
    cleared = true;
  }
  int attr = -1;
  int at_row = -1, at_column = -1;  // where the terminal's cursor is, -1 unknown
  int rows = std::min(terminal_rows, SCREEN_ROWS);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
      Cell cell = screen_cell(r, c);
      if (cell == shown[r][c]) continue;
      if (r != at_row || c != at_column) out += cursor_position(r, c);
      if (cell.attr != attr) {
        out += attribute_sequence(cell.attr, colour);
        attr = cell.attr;
      }
      append_shown(out, cell.ch);
      shown[r][c] = cell;
      at_row = r;
      // After the last column the terminal's cursor position is uncertain.
      at_column = c + 1 < SCREEN_COLUMNS ? c + 1 : -1;
    }
  }
  bool cursor_moved = cursor_row() != shown_cursor_row || cursor_column() != shown_cursor_column;
  if (!out.empty() || cursor_moved) {
    out += std::string(CSI) + "0m" + cursor_position(cursor_row(), cursor_column());
    shown_cursor_row = cursor_row();
    shown_cursor_column = cursor_column();
  }
  return out;
}

void present_screen() {
  if (mode != DisplayMode::terminal || batch_depth > 0) return;
  std::string update = take_screen_update();
  if (!update.empty()) write_all(update);
}

ScreenBatch::ScreenBatch() { ++batch_depth; }
ScreenBatch::~ScreenBatch() {
  if (--batch_depth == 0) present_screen();
}

void start_display() {
  int rows = 0, columns = 0;
  if (!dumb_terminal() && terminal_size(rows, columns) && rows >= DISPLAY_MIN_ROWS &&
      columns >= DISPLAY_MIN_COLUMNS) {
    terminal_rows = rows;
    set_display_mode(DisplayMode::terminal);
    std::atexit(on_exit);
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signo, on_signal);
  } else {
    set_display_mode(DisplayMode::plain);
  }
  set_output_charset(locale_output_charset());
}

void set_display_mode(DisplayMode new_mode) {
  mode = new_mode;
  finished = false;
}

DisplayMode display_mode() { return mode; }

OutputCharset locale_output_charset() {
  locale_t environment = newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (environment == locale_t{}) return OutputCharset::ascii;  // as setlocale would: C
  bool utf8 = std::string_view(nl_langinfo_l(CODESET, environment)) == "UTF-8";
  freelocale(environment);
  return utf8 ? OutputCharset::utf8 : OutputCharset::ascii;
}

void set_output_charset(OutputCharset new_charset) { charset = new_charset; }

void print_plain_line(std::string_view text) { print_plain_characters(cp437_to_unicode(text)); }

void print_plain_utf8_line(std::string_view text) {
  std::u32string shown = decode_utf8(text);
  for (char32_t& ch : shown) ch = line_character(ch);
  print_plain_characters(shown);
}

void finish_display() {
  if (mode != DisplayMode::terminal || finished) return;
  finished = true;
  batch_depth = 0;
  vio_set_cursor_pos(EXIT_ROW, 0);
  present_screen();
  write_all(std::string(CSI) + "0m");
}

}  // namespace tavo
