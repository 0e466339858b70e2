// The high-water mark of a *.MSG area, kept in message 1: a message from
// and to HIGH_WATER_NAME whose reply_to field holds the mark. It is read
// when first asked for, changed in memory, and written back on close.
// A message 1 from anybody else is never overwritten: in an area that is
// not an echo area it may be real mail.
#include <cerrno>

#include "msgbase/dates.h"
#include "msg/msg_store_data.h"
#include "msg/msg_stored_header.h"
#include "platform/coding.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

const std::string HIGH_WATER_SUBJECT = "High wadda' mark";
constexpr uint32_t HIGH_WATER_ATTRIBUTES = ATTR_PRIVATE | ATTR_RECEIVED | ATTR_SENT | ATTR_LOCAL;

std::string high_water_text() {
  std::string text =
      "NOECHO\r\rPlease ignore.  This message is only used by the SquishMail system to store\r"
      "the high water mark for each conference area.";
  text.append(27, '\r');
  text += "(Kept by TAVO alongside the other programs that use this area.)";
  text.append(3, '\r');
  text.push_back('\0');
  return text;
}

// Opens message 1 without moving the area's current message.
MessageHandle* open_message_one(AreaHandle* area, uint16_t mode) {
  const uint32_t current = area->current_number;
  MessageHandle* message = msg_open_message(area, mode, 1);
  area->current_number = current;
  return message;
}

// True when message 1 is somebody else's: a readable header from another
// sender, or anything under the name that is not a regular file.
bool message_one_is_foreign(const MsgAreaData& data) {
  File file = File::open(msg_file_path(data, 1), OpenMode::read, OPEN_NO_FOLLOW | OPEN_REGULAR_ONLY);
  if (!file.is_open()) return file.error() != ENOENT;
  uint8_t raw[STORED_HEADER_SIZE];
  if (file.read_at(0, raw, sizeof raw) != static_cast<long>(sizeof raw)) return false;
  return get_text(raw + stored_offset::from_name, STORED_NAME_SIZE - 1) != HIGH_WATER_NAME;
}

}  // namespace

uint32_t msg_get_high_water(AreaHandle* area) {
  if (!validate_area(area)) return ALL_ONES;
  if (area->high_water != ALL_ONES) return area->high_water;
  MessageHandle* message = open_message_one(area, MSG_OPEN_READ);
  if (message == nullptr) return 0;
  MessageHeader header;
  uint32_t mark = 0;
  if (msg_read_message(message, &header, 0, 0, nullptr, 0, nullptr) >= 0 &&
      header.from_name == HIGH_WATER_NAME) {
    mark = header.reply_to;
  }
  msg_close_message(message);
  area->high_water = mark;
  return mark;
}

int16_t msg_set_high_water(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return -1;
  MsgAreaData& data = msg_area_data(area);
  if (number != area->high_water) data.high_water_changed = true;
  area->high_water = number;
  last_msg_error = ERR_NONE;
  return 0;
}

bool write_high_water_message(AreaHandle* area) {
  MsgAreaData& data = msg_area_data(area);
  if (message_one_is_foreign(data)) return false;
  MessageHandle* message = open_message_one(area, MSG_OPEN_CREATE);
  if (message == nullptr) return false;
  MessageHeader header;
  header.attributes = HIGH_WATER_ATTRIBUTES;
  header.from_name = HIGH_WATER_NAME;
  header.to_name = HIGH_WATER_NAME;
  header.subject = HIGH_WATER_SUBJECT;
  header.reply_to = area->high_water;
  header.date_written = current_packed_time();
  header.date_arrived = header.date_written;
  header.origin.zone = default_zone();
  header.destination.zone = default_zone();
  const std::string text = high_water_text();
  const bool written = msg_write_message(message, 0, &header, text.data(),
                                         static_cast<uint32_t>(text.size()), 0, 0, nullptr) == 0;
  msg_close_message(message);
  return written;
}

}  // namespace tavo
