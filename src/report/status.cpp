// The status routines and the log writer.
//
// Screen places: the Scanning Area window scrolls rows 4 to 9 and writes
// at row 9, Personal Messages rows 12 to 15 / row 15, Recent Activity rows
// 18 to 20 / row 20; all text starts at column 2 in attribute 0x07. A text
// that would pass column 78 is cut there on screen, so the frame stays.
//
// In plain display mode the same lines are printed on stdout instead, in
// the order they are given (no screen is shown, so the windows are not
// kept). A Scanning Area line is printed once it is complete: when its
// outcome is written behind the tag, or, for a line that got none, when the
// next line starts or the scan ends. A line of another
// window given while an area line waits for its outcome prints the area
// line first as it stands, so that an error follows the area it belongs
// to; the outcome then comes as a line of its own, the tag in front.
//
// The log is held open for appending with an OFD lock on the whole file:
// another copy of the program that finds it locked runs without a log.
// Where the file system has no locks the log is written without one.
#include "report/status.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/utf8.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace tavo {

namespace {

constexpr uint8_t TEXT_ATTR = 0x07;
constexpr int TEXT_COLUMN = 2;
constexpr int INTERIOR_LEFT = 1;
constexpr int INTERIOR_RIGHT = 78;
constexpr size_t LOG_TEXT_LIMIT = 50;

struct StatusWindow {
  int first_row;
  int last_row;
};
constexpr StatusWindow SCAN_WINDOW{4, 9};
constexpr StatusWindow PERSONAL_WINDOW{12, 15};
constexpr StatusWindow ACTIVITY_WINDOW{18, 20};

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

File log_file;
size_t scan_line_length = 0;

bool placing_problems = false;
size_t problem_count = 0;

// Plain mode: the Scanning Area line waiting for its outcome.
bool scan_line_pending = false;
bool scan_line_start_printed = false;  // printed ahead of a later line
std::string scan_line_start;

// Plain output prints lines and shows no screen: the windows are not kept.
bool windows_kept() { return display_mode() != DisplayMode::plain; }

void write_in_window(int column, int row, std::string_view text) {
  if (!windows_kept()) return;
  int room = INTERIOR_RIGHT - column + 1;
  if (room <= 0) return;
  write_text(row, column, TEXT_ATTR, text.substr(0, static_cast<size_t>(room)));
}

void new_window_line(const StatusWindow& window, std::string_view text) {
  if (!windows_kept()) return;
  ScreenBatch batch;
  scroll_up(1, window.first_row, INTERIOR_LEFT, window.last_row, INTERIOR_RIGHT, TEXT_ATTR);
  write_in_window(TEXT_COLUMN, window.last_row, text);
}

void print_scan_line(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  print_plain_line(line);
}

// The waiting area line as it stands, once.
void print_scan_line_start() {
  if (!scan_line_pending || scan_line_start_printed) return;
  print_scan_line(scan_line_start);
  scan_line_start_printed = true;
}

void print_window_line(std::string_view text) {
  if (display_mode() != DisplayMode::plain) return;
  print_scan_line_start();
  print_plain_line(text);
}

void append_log_entry(std::string_view text, std::string_view area, bool whole = false) {
  if (!log_file.is_open()) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string entry = format_log_entry(text, local, area, whole);
  log_file.write(entry.data(), entry.size());  // a failed write is ignored
}

// Opens the log for appending: the file of that name, or a regular file
// already there that a symbolic link of that name leads to. A log is never
// created through a link and is never anything but a regular file.
File open_for_appending(const std::string& path) {
  File file = File::open(path, OpenMode::append, OPEN_REGULAR_ONLY | OPEN_NO_FOLLOW);
  if (!file.is_open() && file.error() == ELOOP && is_regular_file(path))
    file = File::open(path, OpenMode::append, OPEN_REGULAR_ONLY);
  return file;
}

}  // namespace

std::string current_area_tag;

// "\r\n  DD Mon HH:MM:SS TAVO [area: ]text", the text cut to 50
// characters (unless `whole`) and every line feed written as CR LF.
std::string format_log_entry(std::string_view text, const std::tm& when, std::string_view area, bool whole) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "\n  %02i %3s %02i:%02i:%02i TAVO ", when.tm_mday,
                MONTHS[(when.tm_mon % 12 + 12) % 12], when.tm_hour, when.tm_min, when.tm_sec);
  std::string entry = stamp;
  if (!area.empty()) entry += std::string(area) + ": ";
  entry += whole ? text : text.substr(0, LOG_TEXT_LIMIT);
  std::string crlf;
  crlf.reserve(entry.size() + 2);
  for (char c : entry) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

void show_scan_status(std::string_view text, bool new_line) {
  if (new_line) {
    new_window_line(SCAN_WINDOW, text);
    scan_line_length = text.size();
    if (display_mode() == DisplayMode::plain) {
      print_scan_line_start();
      scan_line_pending = true;
      scan_line_start_printed = false;
      scan_line_start = std::string(text);
    }
    return;
  }
  write_in_window(TEXT_COLUMN + static_cast<int>(scan_line_length), SCAN_WINDOW.last_row, text);
  if (display_mode() == DisplayMode::plain) {
    print_scan_line(scan_line_start + std::string(text));
    scan_line_pending = false;
  }
}

void show_personal(std::string_view text) {
  new_window_line(PERSONAL_WINDOW, text);
  print_window_line(text);
  write_log(text);
}

void show_personal(std::string_view text, std::string_view shown) {
  if (windows_kept()) {
    ScreenBatch batch;
    scroll_up(1, PERSONAL_WINDOW.first_row, INTERIOR_LEFT, PERSONAL_WINDOW.last_row, INTERIOR_RIGHT, TEXT_ATTR);
    write_utf8_text(PERSONAL_WINDOW.last_row, TEXT_COLUMN, TEXT_ATTR,
                    utf8_prefix(shown, static_cast<size_t>(INTERIOR_RIGHT - TEXT_COLUMN + 1)));
  }
  if (display_mode() == DisplayMode::plain) {
    print_scan_line_start();
    print_plain_utf8_line(shown);
  }
  write_log(text);
}

void show_activity(std::string_view text) {
  new_window_line(ACTIVITY_WINDOW, text);
  print_window_line(text);
  log_activity(text);
}

void show_problem(std::string_view text, std::string_view file, size_t line) {
  if (!placing_problems) {
    show_activity(text);
    return;
  }
  ++problem_count;
  std::string place(file);
  if (line != 0) place += ":" + std::to_string(line);
  show_activity(place + ": warning: " + std::string(text));
}

void show_problem_places() { placing_problems = true; }

size_t problems_shown() { return problem_count; }

FailureCause system_cause(int error, const std::string& file) {
  if (error == 0) return FailureCause{};
  return FailureCause{.reason = error_text(error), .file = file};
}

std::string cause_text(const FailureCause& cause) {
  return "Cause: " + cause.reason + (cause.file.empty() ? "" : ": " + cause.file);
}

void show_cause(const FailureCause& cause) {
  if (!cause.known()) return;
  const std::string line = cause_text(cause);
  new_window_line(ACTIVITY_WINDOW, line);
  print_window_line(line);
  append_log_entry(line, current_area_tag, true);
}

void show_failure(std::string_view text, const FailureCause& cause) {
  show_activity(text);
  show_cause(cause);
}

void write_log(std::string_view text) { append_log_entry(text, {}); }

void log_activity(std::string_view text) { append_log_entry(text, current_area_tag); }

LogOpen open_log_file(const std::string& path, int* error) {
  close_log(false);
  // An existing log under another letter case is the one to append to.
  std::string found = resolve_case(path);
  File file = open_for_appending(found);
  if (!file.is_open()) {
    if (error != nullptr) *error = file.error();
    EntryType type = entry_type(found);
    return type == EntryType::missing || type == EntryType::regular ? LogOpen::failed
                                                                     : LogOpen::not_regular;
  }
  bool locked = file.try_lock(0, 0);
  // Only a lock held elsewhere means another run; any other failure is a
  // file system that keeps no locks.
  if (!locked && (file.error() == EAGAIN || file.error() == EACCES)) return LogOpen::in_use;
  log_file = std::move(file);
  return locked ? LogOpen::opened : LogOpen::unlocked;
}

bool open_log(const std::string& path) {
  LogOpen result = open_log_file(path);
  return result == LogOpen::opened || result == LogOpen::unlocked;
}

bool log_is_open() { return log_file.is_open(); }

void close_log(bool final_newline) {
  if (!log_file.is_open()) return;
  if (final_newline) log_file.write("\r\n", 2);
  log_file.close();
}

void finish_status_output() {
  if (display_mode() == DisplayMode::plain) print_scan_line_start();
  scan_line_pending = false;
}

void reset_status_output() {
  scan_line_length = 0;
  scan_line_pending = false;
  scan_line_start_printed = false;
  scan_line_start.clear();
  current_area_tag.clear();
}

}  // namespace tavo
