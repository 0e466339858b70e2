// What the *.MSG store keeps behind its handles, and the steps its area
// and message files share. Internal to the store.
//
// An area is a directory; message N is the regular file "N.msg" in it (the
// letter case of the name is ignored, so 1.MSG is message 1). Numbers are
// 32-bit. Files are opened without locking anybody out: tossers and readers
// may add, change and delete messages while an area is open, which is why
// a new message's number is checked against the directory before use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/file.h"

namespace tavo {

constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;

struct MsgAreaData : StoreData {
  std::string path;               // the directory, with a trailing '/'
  std::vector<uint32_t> numbers;  // ascending; message_count entries
  std::map<uint32_t, std::string> names;  // file names that are not "N.msg" (e.g. "N.MSG")
  bool high_water_changed = false;
  uint16_t open_messages = 0;
};

struct MsgMessageData : StoreData {
  uint32_t number = 0;
  bool created = false;          // opened with MSG_OPEN_CREATE: the file started empty
  uint32_t position = 0;         // text offset of the next byte to read
  uint32_t control_size = ALL_ONES;  // length of the split control information + 1; unknown
  std::string raw_control;       // the control information as split off the text
  std::string control;           // the same once a header read took its addressing lines,
  bool control_edited = false;   // when it did (else the lines are raw_control)
  uint32_t body_size = ALL_ONES; // file size less the header; unknown
  uint32_t control_skip = 0;     // bytes of control lines at the start of the body
  uint32_t kludge_length = 0;    // addressing lines this handle wrote behind the header
  uint64_t written_end = 0;      // where the bytes this handle wrote end
  File file;
};

inline MsgAreaData& msg_area_data(AreaHandle* area) {
  return static_cast<MsgAreaData&>(*area->store);
}
inline MsgMessageData& msg_message_data(MessageHandle* message) {
  return static_cast<MsgMessageData&>(*message->store);
}
// The control information as the handle now gives it out.
inline const std::string& current_control(const MsgMessageData& d) {
  return d.control_edited ? d.control : d.raw_control;
}

// The message number a file name stands for: "N.msg" in any letter case,
// N decimal without leading zeros, 1 to below the special numbers.
std::optional<uint32_t> msg_number_of_name(const std::string& name);
// The path of message `number`'s file (the name found in the directory
// when it differs from "N.msg").
std::string msg_file_path(const MsgAreaData& data, uint32_t number);
// The path of whatever exists under "N.msg" in any letter case.
std::optional<std::string> msg_existing_file(const MsgAreaData& data, uint32_t number);
// True when anything exists under "N.msg" in any letter case.
bool msg_number_taken(const MsgAreaData& data, uint32_t number);

// Reads the directory into the number list; raises high_number.
bool scan_msg_directory(AreaHandle* area);

// The slots of the *.MSG store.
int16_t msg_close_area(AreaHandle* area);
MessageHandle* msg_open_message(AreaHandle* area, uint16_t mode, uint32_t number);
int16_t msg_close_message(MessageHandle* message);
int32_t msg_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset,
                         uint32_t text_length, char* text, uint32_t control_length, char* control);
int16_t msg_write_message(MessageHandle* message, uint16_t append, const MessageHeader* header,
                          const char* text, uint32_t text_length, uint32_t total_length,
                          uint32_t control_length, const char* control);
int16_t msg_kill_message(AreaHandle* area, uint32_t number);
int16_t msg_write_attributes(MessageHandle* message, uint32_t attributes);
int16_t msg_kill_open_message(MessageHandle* message);
int16_t msg_discard_message(MessageHandle* message);
int16_t msg_lock_area(AreaHandle* area);
int16_t msg_unlock_area(AreaHandle* area);
int16_t msg_set_position(MessageHandle* message, uint32_t position);
uint32_t msg_get_position(MessageHandle* message);
uint32_t msg_number_to_uid(AreaHandle* area, uint32_t number);
uint32_t msg_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how);
uint32_t msg_get_high_water(AreaHandle* area);
int16_t msg_set_high_water(AreaHandle* area, uint32_t number);
uint32_t msg_text_length(MessageHandle* message);
uint32_t msg_control_length(MessageHandle* message);

// Writes the high-water-mark message into message 1 unless message 1 is
// somebody else's message. True when the mark is stored.
bool write_high_water_message(AreaHandle* area);

}  // namespace tavo

namespace tavo {
// The sender and addressee of the high-water-mark message (18 bytes).
inline const std::string HIGH_WATER_NAME = "-=|\xFFSquishMail\xFF|=-";
}  // namespace tavo
