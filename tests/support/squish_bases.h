// Squish bases for the scanner's tests: written and read back through our
// own store, and index files read and written raw, for the cases a store
// would never write. Bases of the other formats are written the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

namespace tavo::test {

struct SquishMessage {
  MessageHeader header;
  std::string control;  // control-information string, without its terminator
  std::string text;
  uint32_t uid = 0;     // filled by read_squish_base
};

SquishMessage squish_message(const std::string& to, const std::string& subject,
                             const std::string& text, uint32_t attributes = 0);

// Creates the base (or adds to it) with `messages`, in order. `type` may
// name another format whose bases are named the same way (JAM).
void write_squish_base(const std::string& base, const std::vector<SquishMessage>& messages,
                       uint16_t type = AREA_TYPE_SQUISH);
// Every message of the base, in number order (deleted JAM messages left
// out); empty when it cannot be opened.
std::vector<SquishMessage> read_squish_base(const std::string& base, uint16_t type = AREA_TYPE_SQUISH);

struct IndexRecord {
  uint32_t frame_offset = 0;
  uint32_t uid = 0;
  uint32_t name_hash = 0;
  bool operator==(const IndexRecord&) const = default;
};

std::vector<IndexRecord> read_index_file(const std::string& path);
void write_index_file(const std::string& path, const std::vector<IndexRecord>& records);

}  // namespace tavo::test
