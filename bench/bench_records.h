// Byte layouts the benchmark tools write and read directly: the 190-byte
// stored header of a *.MSG file, and the Squish base header, frame header
// and index entry. The generator writes whole trees with them and the floor
// program finds its bytes with them, so neither waits on the stores.
//
// Everything is little-endian and encoded field by field with the
// platform/coding.h helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"
#include "platform/coding.h"

namespace tavo::bench {

// ---- *.MSG stored message ----
constexpr size_t STORED_HEADER_SIZE = 190;
namespace stored_offset {
constexpr size_t from_name = 0;
constexpr size_t to_name = 36;
constexpr size_t subject = 72;
constexpr size_t date_text = 144;
constexpr size_t times_read = 164;
constexpr size_t dest_node = 166;
constexpr size_t orig_node = 168;
constexpr size_t cost = 170;
constexpr size_t orig_net = 172;
constexpr size_t dest_net = 174;
constexpr size_t date_written = 176;
constexpr size_t date_arrived = 180;
constexpr size_t reply_to = 184;
constexpr size_t attribute = 186;
constexpr size_t next_reply = 188;
}  // namespace stored_offset

// Writes the 190 stored bytes of `header` (zones and points have no place there).
void encode_stored_header(const MessageHeader& header, uint8_t* out);
// Reads them back: names, subject, date text, nets, nodes, dates, attributes.
MessageHeader decode_stored_header(const uint8_t* in);

// The sender and addressee of the high-water-mark message 1.msg.
extern const std::string HIGH_WATER_NAME;
// Its text, terminator included.
std::string high_water_text();

// ---- Squish data file ----
constexpr size_t SQUISH_BASE_HEADER_SIZE = 256;
constexpr size_t SQUISH_FRAME_HEADER_SIZE = 28;
constexpr size_t SQUISH_INDEX_ENTRY_SIZE = 12;
constexpr uint32_t SQUISH_FRAME_ID = 0xAFAE4453u;
constexpr uint16_t SQUISH_FRAME_MESSAGE = 0;

struct BaseHeader {
  uint32_t message_count = 0;
  uint32_t high_water = 0;
  uint32_t next_uid = 1;
  std::string base_name;
  uint32_t first_frame = 0;
  uint32_t last_frame = 0;
  uint32_t end_of_data = SQUISH_BASE_HEADER_SIZE;
};

namespace base_offset {
constexpr size_t base_header_length = 0;
constexpr size_t message_count = 4;
constexpr size_t high_number = 8;
constexpr size_t skip_count = 12;
constexpr size_t high_water = 16;
constexpr size_t next_uid = 20;
constexpr size_t base_name = 24;
constexpr size_t first_frame = 104;
constexpr size_t last_frame = 108;
constexpr size_t first_free_frame = 112;
constexpr size_t last_free_frame = 116;
constexpr size_t end_of_data = 120;
constexpr size_t max_messages = 124;
constexpr size_t keep_days = 128;
constexpr size_t frame_header_length = 130;
constexpr size_t base_name_size = 80;
}  // namespace base_offset

void encode_base_header(const BaseHeader& header, uint8_t* out);  // 256 bytes

struct FrameHeader {
  uint32_t next_frame = 0;
  uint32_t prev_frame = 0;
  uint32_t frame_length = 0;
  uint32_t message_length = 0;
  uint32_t control_size = 0;
};

namespace frame_offset {
constexpr size_t frame_id = 0;
constexpr size_t next_frame = 4;
constexpr size_t prev_frame = 8;
constexpr size_t frame_length = 12;
constexpr size_t message_length = 16;
constexpr size_t control_size = 20;
constexpr size_t frame_type = 24;
}  // namespace frame_offset

void encode_frame_header(const FrameHeader& frame, uint8_t* out);  // 28 bytes, a message frame
// False when the identifier is wrong.
bool decode_frame_header(const uint8_t* in, FrameHeader* frame);

struct IndexEntry {
  uint32_t frame_offset = 0;
  uint32_t uid = 0;
  uint32_t name_hash = 0;
};

inline void encode_index_entry(const IndexEntry& entry, uint8_t* out) {
  put_u32(out, entry.frame_offset);
  put_u32(out + 4, entry.uid);
  put_u32(out + 8, entry.name_hash);
}

inline IndexEntry decode_index_entry(const uint8_t* in) {
  return IndexEntry{get_u32(in), get_u32(in + 4), get_u32(in + 8)};
}

// True when `a` and `b` are equal ignoring ASCII letter case.
bool same_name(std::string_view a, std::string_view b);

}  // namespace tavo::bench
