/*
 * Writes messages held in memory to a message base and reads them back, through the functions that
 * an open area carries in its ops table. Both directions set up the message library first, open
 * the area, handle the messages one at a time and close the area at the end. The index functions
 * go round the library: they treat a file as bare 12-byte records and check nothing in them.
 */
#include "support/squish_bases.h"

#include <stdexcept>

#include "config/formats.h"
#include "platform/coding.h"
#include "support/temp_dir.h"

namespace tavo::test {

namespace {

// The static's initializer runs once per process, so later calls do not initialize the library
// again. Both functions that open an area call this first.
void start_message_base() {
  static const bool started = [] {
    init_message_base(MsgBaseParams{});
    return true;
  }();
  (void)started;
}

}  // namespace

SquishMessage squish_message(const std::string& to, const std::string& subject,
                             const std::string& text, uint32_t attributes) {
  SquishMessage m;
  m.header.from_name = "Some Sender";
  m.header.to_name = to;
  m.header.subject = subject;
  m.header.attributes = attributes;
  m.header.origin = NetAddress{2, 280, 1, 0};
  m.header.destination = NetAddress{2, 280, 1234, 0};
  m.header.date_written = PackedDateTime{0x5865, 0x705D};
  m.header.date_arrived = PackedDateTime{0x5865, 0x705E};
  m.header.fts_date = "05 Mar 24  14:02:58";
  m.header.reply_to = 3;
  m.header.replies[0] = 5;
  m.control = "\x01MSGID: 2:280/1 1234abcd";
  m.text = text;
  return m;
}

void write_squish_base(const std::string& base, const std::vector<SquishMessage>& messages, uint16_t type) {
  start_message_base();
  AreaHandle* area = open_area(base, AREA_OPEN_CREATE_IF_MISSING, type);
  if (area == nullptr) throw std::runtime_error("cannot create the base " + base);
  for (const SquishMessage& m : messages) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    if (message == nullptr) throw std::runtime_error("cannot create a message in " + base);
    uint32_t length = static_cast<uint32_t>(m.text.size());
    // The length passed on counts the terminating NUL: the 24 characters set by squish_message
    // give 25. An empty string gives 0, not 1.
    uint32_t control_length = m.control.empty() ? 0 : static_cast<uint32_t>(m.control.size()) + 1;
    if (area->ops.write_message(message, 0, &m.header, m.text.data(), length, length, control_length,
                                m.control.c_str()) == -1) {
      throw std::runtime_error("cannot write a message in " + base);
    }
    area->ops.close_message(message);
  }
  if (area->ops.close_area(area) == -1) throw std::runtime_error("cannot close " + base);
}

std::vector<SquishMessage> read_squish_base(const std::string& base, uint16_t type) {
  start_message_base();
  std::vector<SquishMessage> result;
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, type);
  if (area == nullptr) return result;
  // Message numbers start at 1, so a base whose high_number is 0 gives an empty result.
  for (uint32_t n = 1; n <= area->high_number; ++n) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, n);
    // A JAM base keeps the number of a deleted message; a Squish base's
    // numbers have no gaps.
    if (message == nullptr && type != AREA_TYPE_SQUISH) continue;
    if (message == nullptr) throw std::runtime_error("cannot open a message of " + base);
    SquishMessage m;
    std::string control(area->ops.control_length(message), '\0');
    m.text.assign(area->ops.text_length(message), '\0');
    int32_t got = area->ops.read_message(message, &m.header, 0, static_cast<uint32_t>(m.text.size()),
                                         m.text.data(), static_cast<uint32_t>(control.size()),
                                         control.data());
    if (got < 0) throw std::runtime_error("cannot read a message of " + base);
    // Cut to the count returned, so that no zero padding stays in the text when fewer bytes were
    // read than the buffer holds.
    m.text.resize(static_cast<size_t>(got));
    // Going through c_str() stops at the first NUL, which drops the terminator that
    // write_squish_base counted in.
    m.control = control.c_str();
    m.uid = area->ops.number_to_uid(area, n);
    area->ops.close_message(message);
    result.push_back(m);
  }
  area->ops.close_area(area);
  return result;
}

std::vector<IndexRecord> read_index_file(const std::string& path) {
  std::string bytes = read_file(path);
  std::vector<IndexRecord> records;
  // Only whole records are taken: 30 bytes give two records, and the last 6 bytes are ignored.
  for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    records.push_back(IndexRecord{get_u32(p), get_u32(p + 4), get_u32(p + 8)});
  }
  return records;
}

void write_index_file(const std::string& path, const std::vector<IndexRecord>& records) {
  // Three 4-byte fields fill the 12 bytes of each record; an empty vector gives an empty file.
  std::string bytes(records.size() * 12, '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data() + i * 12);
    put_u32(p, records[i].frame_offset);
    put_u32(p + 4, records[i].uid);
    put_u32(p + 8, records[i].name_hash);
  }
  write_file(path, bytes);
}

}  // namespace tavo::test
