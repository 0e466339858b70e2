// The records of a Squish base, byte for byte, and the routines that read
// and write single records of an open area.
//
// A base is two files. The data file (.sqd) starts with one 256-byte base
// header, followed by frames: a 28-byte frame header and frame_length bytes
// of contents (message header, control information, text, unused bytes).
// Every frame is in one of two doubly linked chains, the message chain
// (first_frame .. last_frame, in message-number order) and the free chain
// (first_free_frame .. last_free_frame, in the order of release). The index
// file (.sqi) is an array of 12-byte entries, entry i for message i + 1.
// All numbers are little-endian; offset 0 means "none" in every link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo {

struct AreaHandle;

constexpr uint32_t SQUISH_FRAME_ID = 0xAFAE4453u;
constexpr uint16_t FRAME_MESSAGE = 0;
constexpr uint16_t FRAME_FREE = 1;

constexpr size_t BASE_HEADER_SIZE = 256;
constexpr size_t FRAME_HEADER_SIZE = 28;
constexpr size_t INDEX_ENTRY_SIZE = 12;
constexpr size_t BASE_NAME_SIZE = 80;

// Field offsets of the base header, in table order.
namespace base_offset {
constexpr size_t base_header_length = 0;
constexpr size_t reserved1 = 2;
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
constexpr size_t reserved2 = 132;
}  // namespace base_offset

// Field offsets of the frame header.
namespace frame_offset {
constexpr size_t frame_id = 0;
constexpr size_t next_frame = 4;
constexpr size_t prev_frame = 8;
constexpr size_t frame_length = 12;
constexpr size_t message_length = 16;
constexpr size_t control_size = 20;
constexpr size_t frame_type = 24;
constexpr size_t reserved = 26;
}  // namespace frame_offset

// Field offsets of the index entry.
namespace index_offset {
constexpr size_t frame_offset = 0;
constexpr size_t uid = 4;
constexpr size_t name_hash = 8;
}  // namespace index_offset

// The base header. The reserved fields are not kept: every write stores zeros there.
struct SquishBaseHeader {
  uint16_t base_header_length = BASE_HEADER_SIZE;
  uint32_t message_count = 0;
  uint32_t high_number = 0;
  uint32_t skip_count = 0;
  uint32_t high_water = 0;
  uint32_t next_uid = 1;
  std::string base_name;
  uint32_t first_frame = 0;
  uint32_t last_frame = 0;
  uint32_t first_free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_of_data = BASE_HEADER_SIZE;
  uint32_t max_messages = 0;
  uint16_t keep_days = 0;
  uint16_t frame_header_length = FRAME_HEADER_SIZE;
};

struct SquishFrameHeader {
  uint32_t frame_id = SQUISH_FRAME_ID;
  uint32_t next_frame = 0;
  uint32_t prev_frame = 0;
  uint32_t frame_length = 0;
  uint32_t message_length = 0;
  uint32_t control_size = 0;
  uint16_t frame_type = FRAME_MESSAGE;
};

struct SquishIndexEntry {
  uint32_t frame_offset = 0;
  uint32_t uid = 0;
  uint32_t name_hash = 0;
};

void encode_base_header(const SquishBaseHeader& header, uint8_t* out);  // 256 bytes
SquishBaseHeader decode_base_header(const uint8_t* in);
void encode_frame_header(const SquishFrameHeader& frame, uint8_t* out);  // 28 bytes
SquishFrameHeader decode_frame_header(const uint8_t* in);
void encode_index_entry(const SquishIndexEntry& entry, uint8_t* out);  // 12 bytes
SquishIndexEntry decode_index_entry(const uint8_t* in);

// ---- Record routines on an open area: 0, or -1 with last_msg_error as stated ----

// A frame header with the identifier set and every other field 0.
SquishFrameHeader init_frame_header();
// Offset 0 succeeds at once and leaves `frame` alone. A short read or a
// wrong frame_id is ERR_BAD_FILE.
int16_t read_frame_header(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame);
// Offset 0 writes nothing. Sets the identifier; a short write sets its
// cause (ERR_NO_DISK_SPACE or ERR_BAD_FILE).
int16_t write_frame_header(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame);
// Rewrites one link of the frame at `offset` (0: nothing to do), using `scratch`.
int16_t set_frame_next(AreaHandle* area, uint32_t offset, SquishFrameHeader& scratch, uint32_t next);
int16_t set_frame_prev(AreaHandle* area, uint32_t offset, SquishFrameHeader& scratch, uint32_t prev);
// Reads the 256-byte header; -1 ERR_BAD_FILE when the file is shorter or cannot be read.
int16_t read_base_header(AreaHandle* area, SquishBaseHeader& header);
// Writes the header made from the area state; -1 with the cause when short.
int16_t write_base_header(AreaHandle* area);

}  // namespace tavo
