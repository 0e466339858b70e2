// The Squish consistency check. It decodes the records itself, field by
// field at their table offsets, so that it does not share a fault with the
// store it checks. Every chain walk is bounded by the file size.
#include "support/squish_check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

constexpr uint32_t FRAME_ID = 0xAFAE4453u;

struct Frame {
  uint32_t offset = 0;
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t frame_length = 0;
  uint32_t message_length = 0;
  uint32_t control_size = 0;
  uint16_t type = 0;
};

std::string at(uint32_t offset) { return " (frame at " + std::to_string(offset) + ")"; }

// Owns the data file's bytes. Its checks return "" for success, else the text of the first
// problem.
class Checker {
 public:
  explicit Checker(std::vector<uint8_t> data) : data_(std::move(data)) {}

  // `frame` is filled once the header lies inside the file and starts with FRAME_ID; a failed
  // length check after that leaves it filled.
  std::string read_frame(uint32_t offset, uint16_t header_length, Frame& frame) const {
    // Offsets below 256 would point into the base header. The sum is 64-bit because 0xFFFFFFF0 +
    // 28 would wrap to 12 in 32 bits and pass.
    if (offset < 256 || uint64_t{offset} + 28 > data_.size()) return "frame outside the file" + at(offset);
    const uint8_t* p = data_.data() + offset;
    if (get_u32(p) != FRAME_ID) return "wrong frame_id" + at(offset);
    frame = Frame{offset, get_u32(p + 4), get_u32(p + 8), get_u32(p + 12),
                  get_u32(p + 16), get_u32(p + 20), get_u16(p + 24)};
    if (uint64_t{offset} + header_length + frame.frame_length > data_.size()) {
      return "frame runs past the end of the file" + at(offset);
    }
    if (frame.message_length > frame.frame_length) return "message_length above frame_length" + at(offset);
    return "";
  }

  // Walks one chain; `frames` gets it in order.
  std::string walk(uint32_t first, uint32_t last, uint16_t header_length, uint16_t type,
                   const char* name, std::vector<Frame>& frames) const {
    // Both ends zero means an empty chain: the loop is skipped, and prev, still 0, equals last.
    if ((first == 0) != (last == 0)) return std::string(name) + ": only one end is set";
    // Frames that do not overlap need at least 28 bytes each. A 1000-byte file gives a limit of
    // 36, and the walk gives up once it has collected 37 frames.
    uint64_t limit = data_.size() / 28 + 1;
    uint32_t prev = 0;
    for (uint32_t offset = first; offset != 0;) {
      if (frames.size() > limit) return std::string(name) + ": chain does not end (cycle)";
      Frame frame;
      std::string problem = read_frame(offset, header_length, frame);
      if (!problem.empty()) return std::string(name) + ": " + problem;
      if (frame.type != type) return std::string(name) + ": wrong frame_type" + at(offset);
      // prev is 0 at the first frame, so its back link must be 0. A frame reached a second time
      // fails here too, since it still names its first predecessor.
      if (frame.prev != prev) return std::string(name) + ": prev_frame does not point back" + at(offset);
      // A message frame must have room for 238 bytes plus its control information: a control_size
      // of 25 needs a message_length of at least 263. Free frames are not held to this.
      if (type == 0 && uint64_t{238} + frame.control_size > frame.message_length) {
        return std::string(name) + ": control_size above message_length" + at(offset);
      }
      frames.push_back(frame);
      prev = offset;
      offset = frame.next;
    }
    if (prev != last) return std::string(name) + ": chain does not end at its last frame";
    return "";
  }

 private:
  std::vector<uint8_t> data_;
};

bool read_whole(const std::string& path, std::vector<uint8_t>& bytes) {
  File file = File::open(resolve_case(path), OpenMode::read);
  if (!file.is_open()) return false;
  int64_t size = file.size();
  if (size < 0) return false;
  bytes.resize(static_cast<size_t>(size));
  return file.read_at(0, bytes.data(), bytes.size()) == size;
}

// Indexes `chain` without a bounds check, so the caller must first have made sure that it holds at
// least `count` frames.
std::string check_index(const std::vector<uint8_t>& index, const std::vector<Frame>& chain,
                        uint32_t count, uint32_t next_uid) {
  if (uint64_t{count} * 12 > index.size()) return "index holds fewer entries than message_count";
  uint32_t last_uid = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = index.data() + uint64_t{i} * 12;
    std::string entry = "index entry " + std::to_string(i);
    if (get_u32(p) != chain[i].offset) return entry + ": frame_offset is not the chain's frame";
    uint32_t uid = get_u32(p + 4);
    if (uid == 0 || uid <= last_uid) return entry + ": UID does not rise";
    if (uid >= next_uid) return entry + ": UID not below next_uid";
    last_uid = uid;
  }
  // With a count of 3 the entries end before byte 36; a non-zero byte at 40 is reported as entry
  // 3, since 40 / 12 is 3.
  for (size_t i = uint64_t{count} * 12; i < index.size(); ++i) {
    if (index[i] != 0) return "index entry " + std::to_string(i / 12) + " behind message_count is not zero";
  }
  return "";
}

// Sorts its own copy, after which comparing neighbours is enough. With a 28-byte header, a frame
// at 256 with frame_length 300 ends at 584: the next may start there or later, as gaps are
// allowed.
std::string check_overlaps(std::vector<Frame> frames, uint16_t header_length) {
  std::sort(frames.begin(), frames.end(),
            [](const Frame& a, const Frame& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < frames.size(); ++i) {
    uint64_t end = uint64_t{frames[i - 1].offset} + header_length + frames[i - 1].frame_length;
    if (frames[i].offset < end) return "frames overlap" + at(frames[i].offset);
  }
  return "";
}

}  // namespace

// The order matters: the header fields are checked before the walks use them, and the message
// chain before the index is compared with it. Once `problem` is set, the remaining steps are
// skipped.
std::string check_squish_base(const std::string& base) {
  std::vector<uint8_t> data, index;
  if (!read_whole(base + ".sqd", data)) return "data file cannot be read";
  if (!read_whole(base + ".sqi", index)) return "index file cannot be read";
  if (data.size() < 256) return "data file shorter than its header";
  const uint8_t* h = data.data();
  uint32_t count = get_u32(h + 4), high = get_u32(h + 8), next_uid = get_u32(h + 20);
  uint32_t first = get_u32(h + 104), last = get_u32(h + 108);
  uint32_t first_free = get_u32(h + 112), last_free = get_u32(h + 116);
  uint32_t end_of_data = get_u32(h + 120);
  uint16_t header_length = get_u16(h + 130);
  if (get_u16(h) != 256) return "base_header_length is not 256";
  if (header_length != 28) return "frame_header_length is not 28";
  if (end_of_data != data.size()) {
    return "end_of_data " + std::to_string(end_of_data) + " is not the file length " +
           std::to_string(data.size());
  }
  if (high != count) return "high_number differs from message_count";

  // The checker takes over the bytes, so the header fields used below must have been copied to
  // locals before this.
  Checker checker(std::move(data));
  std::vector<Frame> chain, free_chain;
  std::string problem = checker.walk(first, last, header_length, 0, "message chain", chain);
  if (problem.empty() && chain.size() != count) {
    problem = "message chain holds " + std::to_string(chain.size()) + " frames, message_count is " +
              std::to_string(count);
  }
  if (problem.empty()) problem = check_index(index, chain, count, next_uid);
  if (problem.empty()) problem = checker.walk(first_free, last_free, header_length, 1, "free chain", free_chain);
  if (problem.empty()) {
    // A frame that lies in both chains is now listed twice with the same offset, which the overlap
    // check reports.
    chain.insert(chain.end(), free_chain.begin(), free_chain.end());
    problem = check_overlaps(chain, header_length);
  }
  return problem;
}

}  // namespace tavo
