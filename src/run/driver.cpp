// The run from start to exit: the command line, the display, the message
// base layer, the configuration, the log, the scan, the tally, the report
// and the shut-down, in that order. Messages before the log is opened
// reach the screen only. The help, the version, a usage error and a check
// of the configuration (run/check.h) end the run before the display.
//
// Before all of that the process is made safe to run: standard input,
// output and error that came closed are opened on /dev/null, so that no
// file the run opens can take their numbers (and receive the status
// lines), and SIGPIPE is ignored.
#include "run/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "config/area_list.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "msgbase/msgbase.h"
#include "platform/directory_cache.h"
#include "run/check.h"
#include "run/command_line.h"
#include "report/fatal.h"
#include "report/memory.h"
#include "report/status.h"
#include "report/tally.h"
#include "scan/scan_driver.h"
#include "scan/store_failure.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace tavo {

namespace {

// The line just below the display, where the cursor rests.
constexpr int BELOW_DISPLAY_ROW = 22;

constexpr uint8_t FRAME_ATTR = 0x03;
constexpr uint8_t TEXT_ATTR = 0x07;
constexpr uint8_t TITLE_ATTR = 0x03;

// The credit strip: three rows of 27 characters at column 52.
constexpr int CREDIT_COLUMN = 52;
constexpr int CREDIT_WIDTH = 27;
constexpr uint8_t FULL_BLOCK = 0xDB;
constexpr const char* CREDIT_TEXT = "   Personal mail, found.   ";
constexpr const char* BANNER_CREDIT = "  Personal mail scanner for FidoNet";

struct WindowPlace {
  int top, left, bottom, right;
  const char* title;  // written over the top frame line; none for the title window
};

constexpr WindowPlace DISPLAY[] = {
    {0, 0, 2, 51, nullptr},
    {3, 0, 10, 79, " Scanning Area "},
    {11, 0, 16, 79, " Personal Messages "},
    {17, 0, 21, 79, " Recent Activity "},
};

void draw_credit_strip() {
  std::string blocks(CREDIT_WIDTH, static_cast<char>(FULL_BLOCK));
  write_text(0, CREDIT_COLUMN, 0x04, blocks);
  write_text(1, CREDIT_COLUMN, 0x70, CREDIT_TEXT);
  write_text(2, CREDIT_COLUMN, 0x01, blocks);
}

}  // namespace

void draw_display() {
  ScreenBatch batch;
  clear_screen();
  set_cursor(BELOW_DISPLAY_ROW, 0);
  draw_credit_strip();
  for (const WindowPlace& place : DISPLAY) {
    Window window = create_window(place.top, place.left, place.bottom, place.right, FRAME_ATTR,
                                  TEXT_ATTR, FRAME_SINGLE, ' ');
    draw_window(window);
    if (place.title == nullptr) {
      window_write(window, 0, 0, std::string(PRODUCT_VERSION) + BANNER_CREDIT);
    } else {
      write_text(place.top, place.left + 1, TITLE_ATTR, place.title);
    }
  }
}

namespace {

void open_run_log() {
  const std::string& path = settings.log_path;
  if (path.empty()) return;
  int error = 0;
  LogOpen result = open_log_file(path, &error);
  if (result == LogOpen::opened || result == LogOpen::unlocked)
    write_log(std::string("Begin, ") + PRODUCT_VERSION + " ");
  switch (result) {
    case LogOpen::opened:
      break;
    case LogOpen::unlocked:
      show_activity("Can't lock logfile, logging without lock! (" + path + ")");
      break;
    case LogOpen::failed:
      show_failure("Can't open logfile! (" + path + ")", system_cause(error, path));
      break;
    case LogOpen::not_regular:
      show_activity("Logfile is not a regular file, no log! (" + path + ")");
      break;
    case LogOpen::in_use:
      show_activity("Logfile in use by another run, no log! (" + path + ")");
      break;
  }
}

// Opens /dev/null on `fd` when it is closed; false when that fails.
bool fill_closed_descriptor(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (opened == fd) return true;
  if (opened < 0) return false;
  bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

}  // namespace

bool prepare_process() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!fill_closed_descriptor(fd)) return false;
  }
  // Output that can no longer be written (a pager quit, `| head`) is
  // dropped by the screen layer; the run goes on to its end.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

namespace {

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// What was wrong, the usage lines and where to find more, on standard error.
void show_usage_error(const std::string& error) {
  print_error_line(std::string(PROGRAM_NAME) + ": " + error);
  const std::string usage = usage_lines();
  for (std::string_view rest = usage; !rest.empty();) {
    const size_t end = rest.find('\n');
    print_error_line(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  print_error_line(std::string("Try '") + PROGRAM_NAME + " --help' for more.");
}

// What the command line asks for other than a run; the exit code, or -1
// for a run.
int answer_command_line(const CommandLine& line) {
  switch (line.kind) {
    case RunKind::help:
      write_out(help_text());
      return 0;
    case RunKind::version:
      write_out(version_text());
      return 0;
    case RunKind::usage_error:
      show_usage_error(line.error);
      return 1;
    case RunKind::check:
      return run_check();
    case RunKind::scan:
      break;
  }
  return -1;
}

// A dry run lists what it finds, line by line, terminal or not.
void start_output() {
  if (settings.dry_run) {
    set_display_mode(DisplayMode::plain);
    set_output_charset(locale_output_charset());
  } else {
    start_display();
  }
  draw_display();
}

}  // namespace

int run_program(int argc, char** argv) {
  const DirectoryCacheRun directory_listings;
  std::time_t run_start_time = std::time(nullptr);
  install_memory_handler();
  // The command line comes first, so that a usage error or the help
  // reaches the terminal as plain lines, before any display is drawn.
  const int answered = answer_command_line(parse_command_line(argc, argv));
  if (answered >= 0) return answered;
  start_output();

  init_message_base(MsgBaseParams{});
  report_lock_waits();
  read_config(settings.config_path);
  // A dry run keeps no log: it writes nothing.
  if (!settings.dry_run) open_run_log();
  check_config();

  start_tally(settings.dry_run);
  scan_areas(settings.areas);
  finish_status_output();
  show_tally();

  long runtime = static_cast<long>(std::difftime(std::time(nullptr), run_start_time));
  show_activity("Done! Total runtime: " + std::to_string(runtime) + " seconds.");
  write_log(std::string("End, ") + PRODUCT_VERSION + " ");
  close_log(true);
  close_message_base();
  set_cursor(BELOW_DISPLAY_ROW, 0);
  free_area_list();
  free_name_list();
  finish_display();
  return 0;
}

}  // namespace tavo
