// Conversion between the 190-byte stored header and MessageHeader, field
// by field at the offsets of stored_offset.
#include "msg/msg_stored_header.h"

#include "msgbase/dates.h"
#include "platform/coding.h"

namespace tavo {

// Moves a message header between its fixed 190-byte form and a MessageHeader, with numbers and
// texts at set offsets. Reading overwrites a struct that may still hold the previous message, so
// utc_offset and the further replies, which the bytes have no place for, are reset too. The date
// text has to be read before the two stamps, which fall back on it. Writing fills the same offsets
// from the struct.
void stored_to_header(const uint8_t* in, MessageHeader& header) {
  using namespace stored_offset;
  header.attributes = get_u16(in + attribute);
  // The last byte of each field counts as NUL whatever it holds.
  assign_text(header.from_name, in + from_name, STORED_NAME_SIZE - 1);
  assign_text(header.to_name, in + to_name, STORED_NAME_SIZE - 1);
  assign_text(header.subject, in + subject, STORED_SUBJECT_SIZE - 1);
  assign_text(header.fts_date, in + date_text, STORED_DATE_SIZE - 1);

  const uint16_t point = get_u16(in + times_read);
  // times_read counts as a point only when cost holds its complement: point 5 comes with cost
  // 0xFFFA, while 3 beside a cost of 0 gives the complement 0xFFFF and so point 0.
  const uint16_t complement = static_cast<uint16_t>(~get_u16(in + cost));
  header.origin = NetAddress{default_zone(), get_u16(in + orig_net), get_u16(in + orig_node),
                             static_cast<uint16_t>(point != 0 && point == complement ? point : 0)};
  header.destination = NetAddress{default_zone(), get_u16(in + dest_net), get_u16(in + dest_node), 0};

  // An empty date text is filled from the first stamp that needs it.
  header.date_written =
      stamp_or_text(PackedDateTime{get_u16(in + date_written), get_u16(in + date_written + 2)}, header.fts_date);
  header.date_arrived =
      stamp_or_text(PackedDateTime{get_u16(in + date_arrived), get_u16(in + date_arrived + 2)}, header.fts_date);
  header.utc_offset = 0;
  header.reply_to = get_u16(in + reply_to);
  header.replies = {};
  header.replies[0] = get_u16(in + next_reply);
}

void header_to_stored(const MessageHeader& header, uint8_t* out) {
  using namespace stored_offset;
  // times_read and cost are written below only for a nonzero point; without this they would keep
  // old bytes that a reader might take for one.
  for (size_t i = 0; i < STORED_HEADER_SIZE; ++i) out[i] = 0;
  put_text(out + from_name, STORED_NAME_SIZE, header.from_name);
  put_text(out + to_name, STORED_NAME_SIZE, header.to_name);
  put_text(out + subject, STORED_SUBJECT_SIZE, header.subject);
  put_text(out + date_text, STORED_DATE_SIZE,
           header.fts_date.empty() ? format_fts_date(header.date_written) : header.fts_date);
  put_u16(out + dest_node, header.destination.node);
  put_u16(out + orig_node, header.origin.node);
  put_u16(out + orig_net, header.origin.net);
  put_u16(out + dest_net, header.destination.net);
  put_u16(out + date_written, header.date_written.date);
  put_u16(out + date_written + 2, header.date_written.time);
  put_u16(out + date_arrived, header.date_arrived.date);
  put_u16(out + date_arrived + 2, header.date_arrived.time);
  // Only the low 16 bits fit: 70000 would be stored as 4464.
  put_u16(out + reply_to, static_cast<uint16_t>(header.reply_to));
  put_u16(out + attribute, static_cast<uint16_t>(header.attributes));
  put_u16(out + next_reply, static_cast<uint16_t>(header.replies[0]));
  if (header.origin.point != 0) {
    put_u16(out + times_read, header.origin.point);
    put_u16(out + cost, static_cast<uint16_t>(~header.origin.point));
  }
  // 188 + 2 = 190: the last field ends the header exactly, and a changed offset or size stops the
  // build.
  static_assert(next_reply + 2 == STORED_HEADER_SIZE);
}

}  // namespace tavo
