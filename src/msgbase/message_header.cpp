// Encoding of the 238-byte message header, field by field at the offsets
// of header_offset (msgbase.h).

#include "msgbase/msgbase.h"
#include "platform/coding.h"

namespace tavo {

namespace {

// Takes 8 bytes: four 16-bit values at offsets 0, 2, 4 and 6, the same order get_address reads.
void put_address(uint8_t* out, const NetAddress& address) {
  put_u16(out, address.zone);
  put_u16(out + 2, address.net);
  put_u16(out + 4, address.node);
  put_u16(out + 6, address.point);
}

NetAddress get_address(const uint8_t* in) {
  return NetAddress{get_u16(in), get_u16(in + 2), get_u16(in + 4), get_u16(in + 6)};
}

// Takes 4 bytes, the date word before the time word; get_date relies on that order.
void put_date(uint8_t* out, const PackedDateTime& stamp) {
  put_u16(out, stamp.date);
  put_u16(out + 2, stamp.time);
}

PackedDateTime get_date(const uint8_t* in) { return PackedDateTime{get_u16(in), get_u16(in + 2)}; }

}  // namespace

// `out` must have room for MESSAGE_HEADER_SIZE bytes, as no length is passed. Inside, a bare name
// such as `origin` is an offset from header_offset, while `header.origin` is the value stored
// there.
void encode_message_header(const MessageHeader& header, uint8_t* out) {
  using namespace header_offset;
  put_u32(out + attributes, header.attributes);
  put_text(out + from_name, FROM_NAME_SIZE, header.from_name);
  put_text(out + to_name, TO_NAME_SIZE, header.to_name);
  put_text(out + subject, SUBJECT_SIZE, header.subject);
  put_address(out + origin, header.origin);
  put_address(out + destination, header.destination);
  put_date(out + date_written, header.date_written);
  put_date(out + date_arrived, header.date_arrived);
  put_i16(out + utc_offset, header.utc_offset);
  put_u32(out + reply_to, header.reply_to);
  // Each slot is 4 bytes wide, so slot 2 starts 8 bytes after `replies`.
  for (size_t i = 0; i < REPLY_SLOTS; ++i) put_u32(out + replies + 4 * i, header.replies[i]);
  put_text(out + fts_date, FTS_DATE_SIZE, header.fts_date);
  // Stops the build when the date text, the last field, no longer ends exactly at the header size;
  // gaps or overlaps between earlier fields go unnoticed.
  static_assert(header_offset::fts_date + FTS_DATE_SIZE == MESSAGE_HEADER_SIZE);
}

// Reads up to MESSAGE_HEADER_SIZE bytes from `in` without a length check, so the caller must have
// them all. Offsets and widths must match encode_message_header; values are not checked for
// plausibility.
MessageHeader decode_message_header(const uint8_t* in) {
  using namespace header_offset;
  MessageHeader header;
  header.attributes = get_u32(in + attributes);
  header.from_name = get_text(in + from_name, FROM_NAME_SIZE);
  header.to_name = get_text(in + to_name, TO_NAME_SIZE);
  header.subject = get_text(in + subject, SUBJECT_SIZE);
  header.origin = get_address(in + origin);
  header.destination = get_address(in + destination);
  header.date_written = get_date(in + date_written);
  header.date_arrived = get_date(in + date_arrived);
  // Read as signed, so a negative offset keeps its sign.
  header.utc_offset = get_i16(in + utc_offset);
  header.reply_to = get_u32(in + reply_to);
  for (size_t i = 0; i < REPLY_SLOTS; ++i) header.replies[i] = get_u32(in + replies + 4 * i);
  header.fts_date = get_text(in + fts_date, FTS_DATE_SIZE);
  return header;
}

}  // namespace tavo
