// The Squish test fixture: temporary directories, message short-hands and
// the byte-level base builder.
#include "squish/squish_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/coding.h"
#include "platform/file.h"
#include "squish/name_hash.h"

namespace tavo::squish_test {

// Gives the Squish tests two independent ways to a base on disk. The store's own operations add
// and read back messages, while RawBase and write_numbered_base put header, frames and index down
// at fixed offsets, so a test can prepare states without running the code under test. Forked
// children stand in for other programs, and their exit codes carry the answer back to the test. A
// test normally makes a TempDir first, since its files go when it is destroyed.
TempDir::TempDir() {
  char pattern[] = "/tmp/tavo-squish-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made ? made : "";
}

// The error_code overload keeps a failed removal from throwing out of a destructor. An empty path
// means mkdtemp failed, and nothing is removed.
TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int wait_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by signal 11 gives 111, so a crash can't pass for the small codes the test
  // bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  // The child must end here: returning would let it run on through the test and remove the
  // parent's TempDir. _exit also skips the exit handlers and stdio buffers inherited from the
  // parent.
  if (pid == 0) _exit(body());
  return wait_child(pid);
}

bool lock_is_free(const std::string& data_file) {
  // Asked from a second process because the caller's own process may be the holder. A lock the
  // child gains is gone again once the child has ended, so the probe leaves nothing held.
  return in_child([&] {
           File file = File::open(data_file, OpenMode::read_write);
           return file.try_lock(0, 1) ? 0 : 1;
         }) == 0;
}

// A file that can't be opened gives an empty vector, the same result as an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
  File file = File::open(path, OpenMode::read);
  std::vector<uint8_t> bytes;
  if (!file.is_open()) return bytes;
  bytes.resize(static_cast<size_t>(file.size()));
  file.read_at(0, bytes.data(), bytes.size());
  return bytes;
}

// A failed ASSERT leaves only this function, so the caller runs on with the test already marked as
// failed.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  File file = File::open(path, OpenMode::create_truncate);
  ASSERT_TRUE(file.is_open()) << path;
  ASSERT_EQ(file.write_at(0, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
}

MessageHeader make_header(const std::string& to, const std::string& subject, uint32_t attributes) {
  MessageHeader header;
  header.from_name = "Sender";
  header.to_name = to;
  header.subject = subject;
  header.attributes = attributes;
  header.origin = NetAddress{2, 280, 1, 0};
  header.destination = NetAddress{2, 280, 2, 0};
  header.fts_date = "01 Jan 99  12:00:00";
  return header;
}

int16_t add_message(AreaHandle* area, const std::string& to, const std::string& text,
                    const std::string& control) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) return -1;
  MessageHeader header = make_header(to, "about " + text);
  // The text length is passed both as this piece and as the declared total, so one write completes
  // the message. The control length counts the closing NUL: 15 characters are passed as 16, while
  // an empty control is passed as 0 with a null pointer.
  int16_t result = area->ops.write_message(
      message, 0, &header, text.data(), static_cast<uint32_t>(text.size()),
      static_cast<uint32_t>(text.size()), static_cast<uint32_t>(control.size() + (control.empty() ? 0 : 1)),
      control.empty() ? nullptr : control.c_str());
  area->ops.close_message(message);
  return result;
}

void expect_kill_and_add_fail(AreaHandle* area, uint16_t error) {
  last_msg_error = ERR_NONE;
  EXPECT_EQ(area->ops.kill_message(area, 1), -1);
  EXPECT_EQ(last_msg_error, error);
  // Reset again so that the error left by the failed deletion can't satisfy the check after the
  // failed addition.
  last_msg_error = ERR_NONE;
  EXPECT_EQ(add_message(area, "Joe", "new"), -1);
  EXPECT_EQ(last_msg_error, error);
}

std::string message_text(AreaHandle* area, uint32_t number) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, number);
  if (message == nullptr) return "<none>";
  std::string text(area->ops.text_length(message), '\0');
  int32_t n = area->ops.read_message(message, nullptr, 0, static_cast<uint32_t>(text.size()), text.data(), 0,
                                     nullptr);
  area->ops.close_message(message);
  if (n < 0) return "<unreadable>";
  // Cut to the count actually read, so a short read doesn't leave padding NULs in the compared
  // text.
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string message_to(AreaHandle* area, uint32_t number) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, number);
  if (message == nullptr) return "<none>";
  MessageHeader header;
  int32_t n = area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr);
  area->ops.close_message(message);
  return n < 0 ? "<unreadable>" : header.to_name;
}

std::vector<uint8_t> raw_message(const std::string& to, const std::string& control, const std::string& text) {
  std::vector<uint8_t> bytes(238, 0);
  // Stops at 35 characters so that byte 75, the last of the 36-byte name field, stays NUL.
  for (size_t i = 0; i < to.size() && i < 35; ++i) bytes[40 + i] = static_cast<uint8_t>(to[i]);
  bytes.insert(bytes.end(), control.begin(), control.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

std::vector<uint8_t> RawBase::data_bytes() const {
  std::vector<uint8_t> bytes(256, 0);
  // Valid only until the vector grows, so the whole base header is written before the frame loop.
  uint8_t* h = bytes.data();
  put_u16(h + 0, 256);
  put_u32(h + 4, message_count);
  put_u32(h + 8, high_number);
  put_u32(h + 12, skip_count);
  put_u32(h + 16, high_water);
  put_u32(h + 20, next_uid);
  for (size_t i = 0; i < base_name.size() && i < 79; ++i) h[24 + i] = static_cast<uint8_t>(base_name[i]);
  put_u32(h + 104, first_frame);
  put_u32(h + 108, last_frame);
  put_u32(h + 112, first_free);
  put_u32(h + 116, last_free);
  put_u32(h + 120, end_of_data);
  put_u32(h + 124, max_messages);
  put_u16(h + 128, keep_days);
  put_u16(h + 130, frame_header_length);
  for (const auto& [offset, frame] : frames) {
    // A damaged frame may claim more than any file holds; it gets its contents only.
    size_t body = frame.frame_length <= (1u << 20) ? frame.frame_length : frame.contents.size();
    size_t end = offset + 28 + body;
    // Frames may come in any order of offset: the buffer only ever grows, and gaps between frames
    // stay zero.
    if (bytes.size() < end) bytes.resize(end, 0);
    uint8_t* f = bytes.data() + offset;
    put_u32(f + 0, frame.id);
    put_u32(f + 4, frame.next);
    put_u32(f + 8, frame.prev);
    // The claimed length is stored as given, even where the body was sized from the contents
    // instead.
    put_u32(f + 12, frame.frame_length);
    put_u32(f + 16, frame.message_length);
    put_u32(f + 20, frame.control_size);
    put_u16(f + 24, frame.type);
    put_u16(f + 26, 0);
    // Contents longer than the frame length are cut, so they can't spill into the frame behind.
    for (size_t i = 0; i < frame.contents.size() && i < body; ++i) f[28 + i] = frame.contents[i];
  }
  return bytes;
}

std::vector<uint8_t> RawBase::index_bytes() const {
  std::vector<uint8_t> bytes(index.size() * 12, 0);
  for (size_t i = 0; i < index.size(); ++i) {
    // An entry with fewer than three values leaves its remaining fields zero.
    for (size_t field = 0; field < 3 && field < index[i].size(); ++field) {
      put_u32(bytes.data() + 12 * i + 4 * field, index[i][field]);
    }
  }
  return bytes;
}

void RawBase::write(const std::string& base) const {
  write_file(base + ".sqd", data_bytes());
  write_file(base + ".sqi", index_bytes());
}

// Frames lie back to back. For three messages each holds 238 + 6 = 244 bytes behind a 28-byte
// frame header, which puts them at 256, 528 and 800 with the data ending at 1072.
RawBase raw_base_of(uint32_t count) {
  RawBase base;
  uint32_t offset = 256;
  uint32_t prev = 0;
  base.frames.reserve(count);
  base.index.reserve(count);
  for (uint32_t n = 1; n <= count; ++n) {
    std::string to = "user " + std::to_string(n);
    std::string text = "text " + std::to_string(n);
    RawFrame frame;
    frame.contents = raw_message(to, "", text);
    frame.frame_length = frame.message_length = static_cast<uint32_t>(frame.contents.size());
    frame.prev = prev;
    // The forward link can be set only once the next frame exists; the last frame keeps 0, which
    // ends the chain.
    if (!base.frames.empty()) base.frames.back().second.next = offset;
    base.frames.emplace_back(offset, frame);
    base.index.push_back({offset, n, squish_hash(to)});
    prev = offset;
    offset += 28 + frame.frame_length;
  }
  base.message_count = base.high_number = count;
  base.next_uid = count + 1;
  // With no messages both chain ends are 0, and the data ends right behind the 256-byte header.
  base.first_frame = count ? 256 : 0;
  base.last_frame = prev;
  base.end_of_data = offset;
  return base;
}

void write_numbered_base(const std::string& base, uint32_t count) {
  std::vector<uint8_t> data(256, 0), index(size_t{count} * 12, 0);
  // The 12 spare bytes cover "text " and a number of up to seven digits, so the buffer isn't moved
  // while it fills.
  data.reserve(256 + size_t{count} * (28 + 238 + 12));
  uint32_t prev = 0;
  for (uint32_t n = 1; n <= count; ++n) {
    std::string to = "user " + std::to_string(n);
    std::string text = "text " + std::to_string(n);
    auto offset = static_cast<uint32_t>(data.size());
    auto length = static_cast<uint32_t>(238 + text.size());
    data.resize(offset + 28 + length, 0);
    // Taken anew for each message, after the resize that may have moved the buffer.
    uint8_t* f = data.data() + offset;
    put_u32(f, 0xAFAE4453u);
    // The next frame starts where this one ends, so the link is known before that frame is built.
    put_u32(f + 4, n < count ? offset + 28 + length : 0);
    put_u32(f + 8, prev);
    put_u32(f + 12, length);
    put_u32(f + 16, length);
    // Needs no cut: "user " with ten digits is 15 characters, well inside the name field.
    std::copy(to.begin(), to.end(), f + 28 + 40);
    std::copy(text.begin(), text.end(), f + 28 + 238);
    uint8_t* entry = index.data() + size_t{n - 1} * 12;
    put_u32(entry, offset);
    put_u32(entry + 4, n);
    put_u32(entry + 8, squish_hash(to));
    prev = offset;
  }
  // Written last, when the last frame's offset and the final size are known. Header fields not set
  // here stay zero, matching RawBase's defaults.
  uint8_t* h = data.data();
  put_u16(h, 256);
  put_u32(h + 4, count);
  put_u32(h + 8, count);
  put_u32(h + 20, count + 1);
  put_u32(h + 104, count ? 256 : 0);
  put_u32(h + 108, prev);
  put_u32(h + 120, static_cast<uint32_t>(data.size()));
  put_u16(h + 130, 28);
  write_file(base + ".sqd", data);
  write_file(base + ".sqi", index);
}

}  // namespace tavo::squish_test
