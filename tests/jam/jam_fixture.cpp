// The JAM test fixture: message short-hands and the byte-level base builder.
#include "jam/jam_fixture.h"

#include "jam/jam_store.h"
#include "platform/coding.h"
#include "support/jam_check.h"

namespace tavo::jam_test {

// Gives the JAM tests two separate ways to make a base. add_message and read_back go through the
// store, by the operations in the area handle, while RawJam::write lays out the files itself and
// takes its CRCs from the test support code. A raw base starts with raw_message, whose result a
// test may alter before write turns it into records. add_message and read_back finish the message
// handles they open, but the area stays open for the caller to close.
std::string file_bytes(const std::string& path) { return test::read_file(path); }

// Yields 0 when the four bytes don't fit whole, so 0 can also mean a short file: with 6 bytes,
// offset 2 is read and offset 3 gives 0.
uint32_t u32_at(const std::string& bytes, size_t offset) {
  return offset + 4 <= bytes.size() ? get_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset) : 0;
}

AreaHandle* open_jam(const std::string& base, uint16_t mode) { return jam_open_area(base, mode, AREA_TYPE_JAM); }

MessageHeader make_header(const std::string& from, const std::string& to, const std::string& subject,
                          uint32_t attributes) {
  MessageHeader header;
  header.from_name = from;
  header.to_name = to;
  header.subject = subject;
  header.attributes = attributes;
  header.origin = NetAddress{2, 280, 1, 0};
  header.destination = NetAddress{2, 280, 2, 0};
  header.fts_date = "01 Jan 99  12:00:07";
  return header;
}

// Returns -1 if no message could be opened, else the first failing write's result, else that of
// the close.
int16_t add_message(AreaHandle* area, const MessageHeader& header, const std::string& control,
                    const std::string& first, const std::vector<std::string>& pieces) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) return -1;
  // The total is needed before the first write, as every write call passes the same one: an empty
  // `first` with pieces of 32000 and 8000 gives 40000.
  uint32_t total = static_cast<uint32_t>(first.size());
  for (const std::string& piece : pieces) total += static_cast<uint32_t>(piece.size());
  int16_t result = area->ops.write_message(message, 0, &header, first.empty() ? nullptr : first.data(),
                                           static_cast<uint32_t>(first.size()), total,
                                           static_cast<uint32_t>(control.size() + 1),
                                           control.empty() ? nullptr : control.c_str());
  // After a failure the remaining pieces are skipped, so `result` keeps the first error.
  for (const std::string& piece : pieces) {
    if (result == 0) {
      result = area->ops.write_message(message, 1, nullptr, piece.data(), static_cast<uint32_t>(piece.size()), total,
                                       0, nullptr);
    }
  }
  if (result != 0) {
    area->ops.discard_message(message);
    return result;
  }
  return area->ops.close_message(message);
}

ReadBack read_back(AreaHandle* area, uint32_t number) {
  ReadBack back;
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, number);
  if (message == nullptr) return back;
  back.opened = true;
  const uint32_t text_length = area->ops.text_length(message);
  const uint32_t control_length = area->ops.control_length(message);
  std::string control(control_length, '\0');
  area->ops.read_message(message, &back.header, 0, 0, nullptr, control_length, control.data());
  // Cuts at the first zero byte, so a terminator counted in control_length doesn't end up in the
  // string tests compare.
  back.control = control.c_str();
  // In pieces, as the transfer reads.
  for (uint32_t offset = 0; offset < text_length;) {
    std::string piece(std::min<uint32_t>(1000, text_length - offset), '\0');
    const int32_t got = area->ops.read_message(message, nullptr, offset, static_cast<uint32_t>(piece.size()),
                                               piece.data(), 0, nullptr);
    // Without this a read that yields nothing would leave `offset` where it is and loop forever;
    // the text simply stays short.
    if (got <= 0) break;
    back.text.append(piece, 0, static_cast<size_t>(got));
    offset += static_cast<uint32_t>(got);
  }
  area->ops.close_message(message);
  return back;
}

RawMessage raw_message(const std::string& from, const std::string& to, const std::string& subject) {
  RawMessage message;
  message.subfields = {{2, from}, {3, to}, {6, subject}, {0, "2:280/1"}};
  message.text = "text of " + subject + "\r";
  return message;
}

namespace {

void put(std::string& out, size_t offset, uint32_t value) {
  if (out.size() < offset + 4) out.resize(offset + 4);
  put_u32(reinterpret_cast<uint8_t*>(out.data()) + offset, value);
}

std::string u32_bytes(uint32_t value) {
  std::string bytes(4, '\0');
  put(bytes, 0, value);
  return bytes;
}

}  // namespace

void RawJam::write(const std::string& base) const {
  std::string headers(1024, '\0'), texts, index, lastread_bytes;
  // The explicit length keeps the zero byte. Three letters replacing four bytes would shorten the
  // header and shift all that follows.
  headers.replace(0, 4, std::string("JAM\0", 4));
  put(headers, 4, 946728000);  // DateCreated
  put(headers, 8, mod_counter);
  put(headers, 12, active_msgs.value_or(static_cast<uint32_t>(messages.size())));
  put(headers, 16, 0xFFFFFFFF);
  put(headers, 20, base_msg_num);
  uint32_t number = base_msg_num;
  for (const RawMessage& m : messages) {
    std::string subfields, receiver;
    for (const RawSubfield& s : m.subfields) {
      std::string record(8, '\0');
      record[0] = static_cast<char>(s.id & 0xFF);
      record[1] = static_cast<char>(s.id >> 8);
      put(record, 4, static_cast<uint32_t>(s.data.size()));
      subfields += record + s.data;
      // The first non-empty receiver subfield supplies the name for the index CRC.
      if (s.id == 3 && receiver.empty()) receiver = s.data;
    }
    std::string header(76, '\0');
    header.replace(0, 4, m.signature ? std::string("JAM\0", 4) : std::string("XXXX"));
    header[4] = 1;  // Revision
    // An override changes only the recorded number; the real subfields are still written in full.
    // The same goes for the text length below.
    put(header, 8, m.subfield_len.value_or(static_cast<uint32_t>(subfields.size())));
    put(header, 16, m.msgid_crc);
    put(header, 20, 0xFFFFFFFF);
    put(header, 36, m.date_written);
    put(header, 44, m.date_written + 60);  // DateProcessed
    put(header, 48, number++);
    put(header, 52, m.attribute);
    put(header, 60, m.text_offset.value_or(static_cast<uint32_t>(texts.size())));
    put(header, 64, m.text_length.value_or(static_cast<uint32_t>(m.text.size())));
    put(header, 68, 0xFFFFFFFF);
    // Taken before the header is appended, so it points at this record: the first is at 1024, and
    // with 30 bytes of subfields the next is at 1024 + 76 + 30 = 1130.
    const uint32_t offset = static_cast<uint32_t>(headers.size());
    headers += header + subfields;
    texts += m.text;
    index += u32_bytes(m.to_crc.value_or(check_jam_crc(receiver)));
    index += u32_bytes(m.header_offset.value_or(offset));
  }
  for (const RawLastread& r : lastread) {
    lastread_bytes += u32_bytes(r.user_crc) + u32_bytes(r.user_id) + u32_bytes(r.last_read) + u32_bytes(r.high_read);
  }
  test::write_file(base + ".jhr", headers);
  test::write_file(base + ".jdt", texts);
  test::write_file(base + ".jdx", index);
  if (write_lastread) test::write_file(base + ".jlr", lastread_bytes);
}

}  // namespace tavo::jam_test
