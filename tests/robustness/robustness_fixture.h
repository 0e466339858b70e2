// Fixtures for the robustness tests: a small system tree (configuration,
// echo areas in any format, a personal area) in a fresh temporary
// directory; messages written and read back through our own message base
// layer; byte-level snapshots of a tree; and the built program run as a
// child process with extra environment or a file size limit, or in the
// background beside other runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/msgbase.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace tavo::test {

enum class Store { msg, squish, jam };

uint16_t area_type(Store store);
const char* store_name(Store store);
void PrintTo(Store store, std::ostream* out);  // for test names and failures

// One message to write into an area.
struct Letter {
  std::string from = "Some Sender";
  std::string to = "John Doe";
  std::string subject;
  std::string text = "Hello,\rthis is a test.\r";
  std::string control = "\x01MSGID: 2:200/2 00000001";
  uint32_t attributes = 0;
};

// One message as read back.
struct Stored {
  uint32_t number = 0;
  uint32_t uid = 0;
  MessageHeader header;
  std::string text;
  std::string control;
};

// A letter about `subject`, to John Doe when `personal`, else to someone else.
Letter letter_about(const std::string& subject, bool personal, const std::string& text = Letter{}.text);

// Writes the letters into the area at `path` (created when missing)
// through the store. Returns false if any step failed.
bool add_letters(const std::string& path, Store store, const std::vector<Letter>& letters);

// Every message of the area that the store can open and read, in number
// order; nullopt when the area cannot be opened.
std::optional<std::vector<Stored>> read_letters(const std::string& path, Store store);

// The number of messages the area holds by its own count (readable or
// not); -1 when it cannot be opened.
long count_messages(const std::string& path, Store store);

// The subjects of the readable messages of a Squish area, in number order.
std::vector<std::string> squish_subjects(const std::string& path);

// How many readable messages of the area carry `subject`.
int count_subject(const std::vector<Stored>& messages, const std::string& subject);

// Every regular file below `directory` (relative name -> bytes).
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& directory);

// The first of `base`.sqd/.sqi's consistency faults, "" when sound.
std::string squish_fault(const std::string& base);
// The first consistency fault of the JAM base `base` (one this program
// wrote into when `ours`), "" when sound.
std::string jam_fault(const std::string& base, bool ours = true);
// The consistency fault of the base of `store` at `path` ("" for *.MSG).
std::string base_fault(const std::string& path, Store store);

// Byte surgery on one file: a 32-bit little-endian number at `offset`
// (read_u32 gives 0 past the end).
void patch_u32(const std::string& path, size_t offset, uint32_t value);
uint32_t read_u32(const std::string& path, size_t offset);
// The frame offsets of a Squish base's message chain, in order (16 at most).
std::vector<uint32_t> frames_of(const std::string& base);


// $VAZUZ and $VAZUZ_CRASH.
std::string vazuz_path();
std::string vazuz_crash_path();

// A tree with the NAME "John Doe", a personal area of the given format,
// and echo areas added with add_area(). The configuration is written by
// write_config(), with any extra lines.
class Tree {
 public:
  explicit Tree(Store personal);

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return dir_.file(relative); }
  std::string personal_path() const { return path("personal"); }
  Store personal_store() const { return personal_; }

  // Adds an ECHOAREA line for `tag`, at `relative`, and writes the letters there.
  std::string add_area(const std::string& tag, const std::string& relative, Store store,
                       const std::vector<Letter>& letters);
  void write_config(const std::vector<std::string>& extra_lines) const;

  Outcome run(const std::vector<std::pair<std::string, std::string>>& environment = {},
              long file_size_limit = -1, const std::string& program = "") const;
  // The configuration file the runs read (TAVO.CFG unless changed).
  void use_config(const std::string& name) { config_ = name; }
  const std::string& config() const { return config_; }

 private:
  TempDir dir_;
  Store personal_;
  std::vector<std::string> area_lines_;
  std::string config_ = "TAVO.CFG";
};

// vazuz run in the background over `tree` with the configuration file
// `config` (in the tree), its output kept; finish() waits for its end.
class BackgroundRun {
 public:
  BackgroundRun(const Tree& tree, const std::string& config);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  Outcome finish();

 private:
  pid_t pid_ = -1;
  std::string output_path_;
};

}  // namespace tavo::test
