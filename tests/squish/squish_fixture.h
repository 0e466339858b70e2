// Shared pieces of the Squish store tests: a fresh temporary directory per
// test, short-hands for writing and reading messages through the store,
// and a builder that makes bases byte by byte from the record tables,
// without the store's own encoders.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

namespace tavo::squish_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The exit code of child `pid`, or 100 + the signal that ended it.
int wait_child(pid_t pid);
// Runs `body` in a child process; the child's exit code is its result.
int in_child(const std::function<int()>& body);
// True when another process can take the byte lock of `data_file` now.
bool lock_is_free(const std::string& data_file);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

MessageHeader make_header(const std::string& to, const std::string& subject, uint32_t attributes = 0);
// One message through the calling order of a new message: open 0, first
// write with header, control and the text, close. The result of the write.
int16_t add_message(AreaHandle* area, const std::string& to, const std::string& text,
                    const std::string& control = "");
// Deleting message 1 and adding a message both fail with `error`.
void expect_kill_and_add_fail(AreaHandle* area, uint16_t error);
// The text of message `number`, or "<none>" when it cannot be opened.
std::string message_text(AreaHandle* area, uint32_t number);
std::string message_to(AreaHandle* area, uint32_t number);

// A base made from the tables. Frames are appended in the order added;
// index entries are written for the message chain in order.
struct RawFrame {
  uint32_t next = 0, prev = 0, frame_length = 0, message_length = 0, control_size = 0;
  uint16_t type = 0;
  uint32_t id = 0xAFAE4453u;
  std::vector<uint8_t> contents;  // padded with zeros to frame_length
};

struct RawBase {
  uint32_t message_count = 0, high_number = 0, skip_count = 0, high_water = 0, next_uid = 1;
  std::string base_name;
  uint32_t first_frame = 0, last_frame = 0, first_free = 0, last_free = 0, end_of_data = 256;
  uint32_t max_messages = 0;
  uint16_t keep_days = 0, frame_header_length = 28;
  std::vector<std::pair<uint32_t, RawFrame>> frames;  // offset, frame
  std::vector<std::vector<uint32_t>> index;          // frame_offset, uid, name_hash

  std::vector<uint8_t> data_bytes() const;
  std::vector<uint8_t> index_bytes() const;
  void write(const std::string& base) const;
};

// Contents of a message frame: 238 header bytes (to_name at 40), control, text.
std::vector<uint8_t> raw_message(const std::string& to, const std::string& control, const std::string& text);
// A consistent base of `count` messages with texts "text N" to "user N",
// UIDs 1..count, built from the tables.
RawBase raw_base_of(uint32_t count);
// The same base as raw_base_of(count).write(base), encoded straight into
// two buffers, for bases too large to build frame by frame.
void write_numbered_base(const std::string& base, uint32_t count);

}  // namespace tavo::squish_test
