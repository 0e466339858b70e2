// Encoders for the records of bench_records.h, field by field.
#include "bench/bench_records.h"

namespace tavo::bench {

// A hex escape takes in every hex digit that follows it, so \xFF ends here only because 'S' and
// '|' are not hex digits. Text starting with a digit or A to F would need a split literal.
const std::string HIGH_WATER_NAME = "-=|\xFFSquishMail\xFF|=-";

// The closing NUL is part of the string and counts in size(), so write it out by size(). Treating
// it as a C string would drop that byte.
std::string high_water_text() {
  std::string text =
      "NOECHO\r\rPlease ignore.  This message is only used by the SquishMail system to store\r"
      "the high water mark for each conference area.";
  text.append(27, '\r');
  text += "(Written by the benchmark tree generator.)";
  text.append(3, '\r');
  text.push_back('\0');
  return text;
}

// The using directive makes bare names byte offsets, while the values come through `header.`. The
// caller supplies 190 writable bytes.
void encode_stored_header(const MessageHeader& header, uint8_t* out) {
  using namespace stored_offset;
  put_text(out + from_name, 36, header.from_name);
  put_text(out + to_name, 36, header.to_name);
  put_text(out + subject, 72, header.subject);
  put_text(out + date_text, 20, header.fts_date);
  uint16_t point = header.origin.point;
  put_u16(out + times_read, point);
  put_u16(out + dest_node, header.destination.node);
  put_u16(out + orig_node, header.origin.node);
  // A non-zero origin point goes into times_read, with its bitwise complement here as a matching
  // pair: point 5 gives 5 and 65530 (0xFFFA). Point 0 leaves both fields 0.
  put_u16(out + cost, point != 0 ? static_cast<uint16_t>(~point) : 0);
  put_u16(out + orig_net, header.origin.net);
  put_u16(out + dest_net, header.destination.net);
  put_u16(out + date_written, header.date_written.date);
  put_u16(out + date_written + 2, header.date_written.time);
  put_u16(out + date_arrived, header.date_arrived.date);
  put_u16(out + date_arrived + 2, header.date_arrived.time);
  // This field, the attributes and the reply link hold 16 bits, so higher bits are cut off: 65537
  // would be stored as 1. Only the first reply is kept.
  put_u16(out + reply_to, static_cast<uint16_t>(header.reply_to));
  put_u16(out + attribute, static_cast<uint16_t>(header.attributes));
  put_u16(out + next_reply, static_cast<uint16_t>(header.replies[0]));
  static_assert(stored_offset::next_reply + 2 == STORED_HEADER_SIZE);
}

// Not a full inverse of the encoder: zone and point come back as 0, and times_read, cost and
// next_reply are not read.
MessageHeader decode_stored_header(const uint8_t* in) {
  using namespace stored_offset;
  MessageHeader header;
  header.from_name = get_text(in + from_name, 36);
  header.to_name = get_text(in + to_name, 36);
  header.subject = get_text(in + subject, 72);
  header.fts_date = get_text(in + date_text, 20);
  header.origin = NetAddress{0, get_u16(in + orig_net), get_u16(in + orig_node), 0};
  header.destination = NetAddress{0, get_u16(in + dest_net), get_u16(in + dest_node), 0};
  header.date_written = PackedDateTime{get_u16(in + date_written), get_u16(in + date_written + 2)};
  header.date_arrived = PackedDateTime{get_u16(in + date_arrived), get_u16(in + date_arrived + 2)};
  header.reply_to = get_u16(in + reply_to);
  header.attributes = get_u16(in + attribute);
  return header;
}

void encode_base_header(const BaseHeader& header, uint8_t* out) {
  using namespace base_offset;
  // The named fields end at byte 132 and leave bytes 2 and 3 unused, so without this clearing the
  // caller's old buffer contents would remain in the gaps.
  for (size_t i = 0; i < SQUISH_BASE_HEADER_SIZE; ++i) out[i] = 0;
  put_u16(out + base_header_length, SQUISH_BASE_HEADER_SIZE);
  put_u32(out + message_count, header.message_count);
  // The highest message number equals the count, which holds while messages are numbered 1 to n
  // without gaps.
  put_u32(out + high_number, header.message_count);
  put_u32(out + skip_count, 0);
  put_u32(out + high_water, header.high_water);
  put_u32(out + next_uid, header.next_uid);
  put_text(out + base_name, base_name_size, header.base_name);
  put_u32(out + first_frame, header.first_frame);
  put_u32(out + last_frame, header.last_frame);
  // Zero in both links means an empty free chain.
  put_u32(out + first_free_frame, 0);
  put_u32(out + last_free_frame, 0);
  put_u32(out + end_of_data, header.end_of_data);
  put_u32(out + max_messages, 0);
  put_u16(out + keep_days, 0);
  put_u16(out + frame_header_length, SQUISH_FRAME_HEADER_SIZE);
}

void encode_frame_header(const FrameHeader& frame, uint8_t* out) {
  using namespace frame_offset;
  put_u32(out + frame_id, SQUISH_FRAME_ID);
  put_u32(out + next_frame, frame.next_frame);
  put_u32(out + prev_frame, frame.prev_frame);
  put_u32(out + frame_length, frame.frame_length);
  put_u32(out + message_length, frame.message_length);
  put_u32(out + control_size, frame.control_size);
  put_u16(out + frame_type, SQUISH_FRAME_MESSAGE);
  // The type fills two of the last four bytes. Nothing clears the buffer beforehand, so the other
  // two are zeroed here to define all 28.
  put_u16(out + frame_type + 2, 0);
  static_assert(frame_offset::frame_type + 4 == SQUISH_FRAME_HEADER_SIZE);
}

bool decode_frame_header(const uint8_t* in, FrameHeader* frame) {
  using namespace frame_offset;
  // Checked before anything is stored, so on false `*frame` keeps its old contents. The frame type
  // is not examined.
  if (get_u32(in + frame_id) != SQUISH_FRAME_ID) return false;
  frame->next_frame = get_u32(in + next_frame);
  frame->prev_frame = get_u32(in + prev_frame);
  frame->frame_length = get_u32(in + frame_length);
  frame->message_length = get_u32(in + message_length);
  frame->control_size = get_u32(in + control_size);
  return true;
}

bool same_name(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range below. Two empty names match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded ('A' 65 becomes 'a' 97), whatever the locale. Other bytes, such as
    // 0xFF, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace tavo::bench
