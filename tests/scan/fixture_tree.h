// Fixtures for the scanner's end-to-end tests: a temporary system tree
// (configuration, *.MSG areas written byte by byte in the FTS-0001 layout,
// lastread files, echotoss logs), a way to run the built program on it as
// a separate process, and readers for what it left on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tavo::test {

constexpr size_t STORED_HEADER_SIZE = 190;

// One message of a *.MSG area as written into its file.
struct StoredMessage {
  std::string from = "Some Sender";
  std::string to = "John Doe";
  std::string subject = "Hello";
  std::string date = "05 Mar 24  14:02:58";
  uint16_t attributes = 0;
  uint16_t reply_to = 0;
  uint16_t next_reply = 0;
  uint16_t orig_net = 100, orig_node = 1, dest_net = 100, dest_node = 2;
  uint16_t times_read = 0, cost = 0;
  uint32_t written = 0x705D5865, arrived = 0x705D5865;  // 05 Mar 2024 14:02:58, date word low
  std::string body = "Hi John,\rhow are you?\r";  // control lines and text, without the NUL
};

// The 190-byte header then the body and a terminating NUL.
std::string encode_stored_message(const StoredMessage& message);
// Splits a file image into header fields and body (trailing NULs dropped).
StoredMessage decode_stored_message(const std::string& bytes);

void write_msg(const std::string& directory, uint32_t number, const StoredMessage& message);
StoredMessage read_msg(const std::string& directory, uint32_t number);
bool msg_exists(const std::string& directory, uint32_t number);
// The numbers of the *.msg files of a directory, ascending.
std::vector<uint32_t> msg_numbers(const std::string& directory);

// 4-byte little-endian value (or any raw bytes) as a lastread file.
std::string u32_bytes(uint32_t value);

struct RunResult {
  int exit_code = -1;
  std::string output;  // stdout of the run
  std::string errors;  // stderr of the run
  // The output lines, carriage returns removed.
  std::vector<std::string> lines() const;
  bool has_line(const std::string& line) const;
  bool has_line_containing(const std::string& text) const;
};

struct RunOptions {
  long file_size_limit = -1;  // RLIMIT_FSIZE for the run (SIGXFSZ ignored), -1: none
  const char* program_variable = "VAZUZ";  // environment variable naming the program
  std::vector<std::pair<std::string, std::string>> environment;  // set for the run
};

// Runs the program (by default $VAZUZ) in `directory` with `args`.
RunResult run_vazuz(const std::string& directory, const std::vector<std::string>& args,
                    const RunOptions& options = {});

// A run of the program (by default $VAZUZ) started in `directory` and left
// going while the test goes on; its output goes to the file `output_name`
// in that directory. A run still going when the object dies is killed.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& directory, const std::vector<std::string>& args,
                const std::string& output_name);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Waits until the output holds `text`, at most `seconds`; false when it
  // did not come, or the run ended without it.
  bool wait_for_output(const std::string& text, int seconds);
  // Waits for the end of the run.
  RunResult finish();

 private:
  std::string output() const;
  // True once the run has ended (waiting for that with `wait`).
  bool ended(bool wait);
  int pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string output_path_;
};

// A Scanning Area line as printed: the tag in 40 columns, two blanks, the
// outcome, trailing blanks dropped.
std::string area_line(const std::string& tag, const std::string& outcome);
// The note line a copy starts with; `how` is "Copied" or "Moved".
std::string copy_note(const std::string& how, const std::string& tag);

// The texts of a log file's entries, in order (time stamp and "TAVO " removed).
std::vector<std::string> log_texts(const std::string& path);

// A system tree in a fresh temporary directory. Paths given to it are
// relative to the tree.
class SystemTree {
 public:
  SystemTree();
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return dir_.file(relative); }

  // The configuration file TAVO.CFG: the given lines, then LOG tavo.log and
  // TAVOAREA personal unless `lines` set them.
  void write_config(const std::vector<std::string>& lines);
  void make_msg_area(const std::string& relative);
  void write_file(const std::string& relative, const std::string& bytes);
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  RunResult run(const std::vector<std::string>& args = {}, const RunOptions& options = {}) const;
  std::vector<std::string> log() const { return log_texts(path("tavo.log")); }

 private:
  TempDir dir_;
};

}  // namespace tavo::test
