// The 190-byte stored-message header of a *.MSG file (FTS-0001 layout),
// and its conversion to and from MessageHeader.
//
// Zones and the destination point have no place in it: they travel as the
// INTL and TOPT control lines. The origin point is kept in timesRead, with
// its 16-bit complement in cost so that a reader can tell it from a read
// count. The two fill words of FTS-0001 at 176-183 hold the packed written
// and arrived stamps; other programs put zone and point words there, so
// stamps that do not look like dates give way to the date text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/msgbase.h"

namespace tavo {

constexpr size_t STORED_HEADER_SIZE = 190;
constexpr size_t STORED_NAME_SIZE = 36;
constexpr size_t STORED_SUBJECT_SIZE = 72;
constexpr size_t STORED_DATE_SIZE = 20;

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

// Reads 190 bytes. Both zones become default_zone(); each text field is
// read up to its NUL and never past its last byte but one.
// Fills `header` in place, so that reading header after header into one
// MessageHeader reuses its strings.
void stored_to_header(const uint8_t* in, MessageHeader& header);
inline MessageHeader stored_to_header(const uint8_t* in) {
  MessageHeader header;
  stored_to_header(in, header);
  return header;
}
// Writes 190 bytes. An empty fts_date is written as the text of date_written.
void header_to_stored(const MessageHeader& header, uint8_t* out);

}  // namespace tavo
