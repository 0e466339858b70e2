// Encoding of the three Squish records field by field, and the routines
// that read and write one base header or frame header of an open area.
#include "squish/squish_records.h"

#include <cstring>

#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "squish/squish_state.h"

namespace tavo {

// The encode functions lay a record out in a byte buffer at the named offsets, and the decode
// functions pick the same fields up again, so a new field has to go into both halves of its pair.
// The frame routines treat offset 0 as "no frame": they return 0 and leave both the file and the
// caller's struct alone. The two link setters build on the frame read and write, changing one
// field of a header that is already in the file. Base header writes take their values from the
// area's state and note there what was written.
void encode_base_header(const SquishBaseHeader& header, uint8_t* out) {
  using namespace base_offset;
  // Clears the buffer first so that bytes no field covers, such as the reserved tail, reach the
  // file as zeros and not as stack contents.
  std::memset(out, 0, BASE_HEADER_SIZE);
  put_u16(out + base_header_length, header.base_header_length);
  put_u32(out + message_count, header.message_count);
  put_u32(out + high_number, header.high_number);
  put_u32(out + skip_count, header.skip_count);
  put_u32(out + high_water, header.high_water);
  put_u32(out + next_uid, header.next_uid);
  put_text(out + base_name, BASE_NAME_SIZE, header.base_name);
  put_u32(out + first_frame, header.first_frame);
  put_u32(out + last_frame, header.last_frame);
  put_u32(out + first_free_frame, header.first_free_frame);
  put_u32(out + last_free_frame, header.last_free_frame);
  put_u32(out + end_of_data, header.end_of_data);
  put_u32(out + max_messages, header.max_messages);
  put_u16(out + keep_days, header.keep_days);
  put_u16(out + frame_header_length, header.frame_header_length);
  static_assert(reserved2 + 124 == BASE_HEADER_SIZE);
}

SquishBaseHeader decode_base_header(const uint8_t* in) {
  using namespace base_offset;
  SquishBaseHeader header;
  header.base_header_length = get_u16(in + base_header_length);
  header.message_count = get_u32(in + message_count);
  header.high_number = get_u32(in + high_number);
  header.skip_count = get_u32(in + skip_count);
  header.high_water = get_u32(in + high_water);
  header.next_uid = get_u32(in + next_uid);
  // The limit is one less than the field size given to put_text, so the field's last byte is never
  // read as text.
  header.base_name = get_text(in + base_name, BASE_NAME_SIZE - 1);
  header.first_frame = get_u32(in + first_frame);
  header.last_frame = get_u32(in + last_frame);
  header.first_free_frame = get_u32(in + first_free_frame);
  header.last_free_frame = get_u32(in + last_free_frame);
  header.end_of_data = get_u32(in + end_of_data);
  header.max_messages = get_u32(in + max_messages);
  header.keep_days = get_u16(in + keep_days);
  header.frame_header_length = get_u16(in + frame_header_length);
  return header;
}

void encode_frame_header(const SquishFrameHeader& frame, uint8_t* out) {
  using namespace frame_offset;
  put_u32(out + frame_id, frame.frame_id);
  put_u32(out + next_frame, frame.next_frame);
  put_u32(out + prev_frame, frame.prev_frame);
  put_u32(out + frame_length, frame.frame_length);
  put_u32(out + message_length, frame.message_length);
  put_u32(out + control_size, frame.control_size);
  put_u16(out + frame_type, frame.frame_type);
  // The struct has no member for these two bytes, so rewriting a frame zeroes whatever the file
  // held there.
  put_u16(out + reserved, 0);
  static_assert(reserved + 2 == FRAME_HEADER_SIZE);
}

// Does not check frame_id; read_frame_header does that on the raw bytes before it decodes.
SquishFrameHeader decode_frame_header(const uint8_t* in) {
  using namespace frame_offset;
  SquishFrameHeader frame;
  frame.frame_id = get_u32(in + frame_id);
  frame.next_frame = get_u32(in + next_frame);
  frame.prev_frame = get_u32(in + prev_frame);
  frame.frame_length = get_u32(in + frame_length);
  frame.message_length = get_u32(in + message_length);
  frame.control_size = get_u32(in + control_size);
  frame.frame_type = get_u16(in + frame_type);
  return frame;
}

void encode_index_entry(const SquishIndexEntry& entry, uint8_t* out) {
  put_u32(out + index_offset::frame_offset, entry.frame_offset);
  put_u32(out + index_offset::uid, entry.uid);
  put_u32(out + index_offset::name_hash, entry.name_hash);
  static_assert(index_offset::name_hash + 4 == INDEX_ENTRY_SIZE);
}

SquishIndexEntry decode_index_entry(const uint8_t* in) {
  return SquishIndexEntry{get_u32(in + index_offset::frame_offset), get_u32(in + index_offset::uid),
                          get_u32(in + index_offset::name_hash)};
}

// The frame ID need not be filled in afterwards, because write_frame_header stamps it.
SquishFrameHeader init_frame_header() { return SquishFrameHeader{}; }

int16_t read_frame_header(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame) {
  // The base header lies at offset 0, so no frame can start there. A result of 0 therefore does
  // not prove that `frame` was filled.
  if (offset == 0) return 0;
  uint8_t bytes[FRAME_HEADER_SIZE];
  long n = squish_state(area).data_file.read_at(offset, bytes, sizeof bytes);
  // Checked before decoding, so `frame` keeps its old contents on failure. Lengths and links are
  // not checked here.
  if (n != static_cast<long>(sizeof bytes) || get_u32(bytes) != SQUISH_FRAME_ID) return data_read_failed(area, n);
  frame = decode_frame_header(bytes);
  return 0;
}

int16_t write_frame_header(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame) {
  if (offset == 0) return 0;
  // Stamped into the caller's struct as well, which is why `frame` is not const.
  frame.frame_id = SQUISH_FRAME_ID;
  uint8_t bytes[FRAME_HEADER_SIZE];
  encode_frame_header(frame, bytes);
  if (write_data(area, offset, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) return data_write_failed(area);
  return 0;
}

// Changes one direction only: linking 5000 behind 1200 rewrites the header at 1200, and the back
// link in 5000 needs its own set_frame_prev. On success `scratch` holds the header at `offset`, so
// do not pass a struct whose contents are still needed.
int16_t set_frame_next(AreaHandle* area, uint32_t offset, SquishFrameHeader& scratch, uint32_t next) {
  if (offset == 0) return 0;
  if (read_frame_header(area, offset, scratch) != 0) return -1;
  scratch.next_frame = next;
  return write_frame_header(area, offset, scratch);
}

int16_t set_frame_prev(AreaHandle* area, uint32_t offset, SquishFrameHeader& scratch, uint32_t prev) {
  if (offset == 0) return 0;
  if (read_frame_header(area, offset, scratch) != 0) return -1;
  scratch.prev_frame = prev;
  return write_frame_header(area, offset, scratch);
}

int16_t read_base_header(AreaHandle* area, SquishBaseHeader& header) {
  uint8_t bytes[BASE_HEADER_SIZE];
  const long got = squish_state(area).data_file.read_at(0, bytes, sizeof bytes);
  if (got != static_cast<long>(sizeof bytes)) return data_read_failed(area, got);
  header = decode_base_header(bytes);
  return 0;
}

int16_t write_base_header(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  SquishBaseHeader header = header_from_state(area);
  uint8_t bytes[BASE_HEADER_SIZE];
  encode_base_header(header, bytes);
  if (state.data_file.write_at(0, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
    // A failed write may have changed part of the header, so last_seen_header can no longer stand
    // for the file.
    state.header_held = false;
    return data_write_failed(area);
  }
  state.last_seen_header = header;
  // The copy counts as held only under a lock: with lock_holds at 1 the flag is set, at 0 it is
  // cleared even though the write succeeded.
  state.header_held = state.lock_holds > 0;
  return 0;
}

}  // namespace tavo
