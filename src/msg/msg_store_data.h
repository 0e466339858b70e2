// What the *.MSG store keeps behind its handles, and the steps its area
// and message files share. Internal to the store.
//
// An area is a directory; message N is the regular file "N.msg" in it (the
// letter case of the name is ignored, so 1.MSG is message 1). Numbers are
// 32-bit. A symbolic link, a named pipe or a device under such a name is no
// message: it is never listed, read, written or deleted (the listing takes
// regular files alone, no open follows a link, and an open for writing
// takes nothing but a regular file). The area directory itself may be a
// link.
//
// Tossers and readers may add, change and delete messages while an area is
// open, and nothing locks them out, so every change checks first that it
// still meets the file it means:
// - A new message is written under a temporary name, ".tavo-new-<pid>-<n>",
//   that no "*.msg" scan takes, and gets its number when it is closed: the
//   first number above the highest known that nothing in the directory has
//   in any letter case, taken with a rename that never replaces a file (when
//   another program got there first, the next number). A run cut off while
//   writing leaves only the temporary file; the next open of the area for
//   writing removes those of processes that have ended.
// - Marking writes the attribute word alone, once the name is seen to lead
//   still to the file the handle has open, at the size it had, with the
//   other header bytes as read.
// - A deletion renames the file to ".tavo-aside-<pid>-<N>", checks that the
//   file so renamed is the one the handle read (device, inode, size, every
//   header byte), and only then unlinks it; another message found there is
//   renamed back, to N or, if N was taken meanwhile, the next free number.
//   An aside file of a process that has ended (a run cut off between the
//   rename and the unlink) is put back the same way by the next open of the
//   area, never deleted: the message may be one that was not ours to
//   delete, and a duplicate is better than a loss.
// Temporary names carry the process id, so the files of a run still at work
// are left alone. While a handle has a message open for writing, it holds
// an open-file-description lock on the file's first byte: a second run of
// this program cannot take the same message at the same time (others do not
// lock *.MSG files and are not kept out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msg/msg_stored_header.h"
#include "msgbase/msgbase.h"
#include "platform/file.h"

namespace tavo {

constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;

// The messages whose files are named "N.MSG", "N.Msg" and so on rather
// than "N.msg": each number with the letter case of its "msg", by number,
// eight bytes a message (an area a DOS system made may name every file so).
// set() collects while the directory is read, settle() puts them in order.
class OddSpellings {
 public:
  // Message `number`'s file ends in `extension`, "msg" in some letter case.
  void set(uint32_t number, std::string_view extension);
  void erase(uint32_t number);
  bool has(uint32_t number) const;
  // The extension of message `number`'s file; "msg" when it has no odd one.
  std::string extension(uint32_t number) const;
  // Sorts what set() collected (the first spelling of a number stays) and
  // lets the numbers in `plain` go: their "N.msg" is there too.
  void settle(const std::vector<uint32_t>& plain);

 private:
  struct Odd {
    uint32_t number;
    uint8_t upper;  // bit 0: the m, 1: the s, 2: the g is upper case
  };
  std::vector<Odd>::const_iterator find(uint32_t number) const;
  std::vector<Odd> odd_;
};

struct MsgAreaData : StoreData {
  std::string path;               // the directory, with a trailing '/'
  std::vector<uint32_t> numbers;  // ascending; message_count entries
  OddSpellings names;             // the files not named "N.msg"
  bool high_water_changed = false;
  uint16_t open_messages = 0;
};

struct MsgMessageData : StoreData {
  uint32_t number = 0;           // 0 for a new message until it is closed
  bool created = false;          // opened with MSG_OPEN_CREATE: the file started empty
  std::string temp_path;         // a new message's file until close_message names it; else ""
  uint32_t position = 0;         // text offset of the next byte to read
  uint32_t control_size = ALL_ONES;  // length of the split control information + 1; unknown
  std::string raw_control;       // the control information as split off the text
  std::string control;           // the same once a header read took its addressing lines,
  bool control_edited = false;   // when it did (else the lines are raw_control)
  uint32_t body_size = ALL_ONES; // file size less the header; unknown
  uint32_t control_skip = 0;     // bytes of control lines at the start of the body
  uint32_t kludge_length = 0;    // addressing lines this handle wrote behind the header
  // Of a created message: where the bytes written end, not counting the
  // NULs that ended the text given last; one NUL stands there. Those NULs
  // are written only when more text follows them.
  uint64_t written_end = 0;
  uint64_t held_nuls = 0;
  // The stored header as last read or written through the handle, and the
  // file size to expect (known for a message opened for writing): what a
  // mark or a deletion checks the file against.
  bool header_seen = false;
  uint8_t seen_header[STORED_HEADER_SIZE] = {};
  std::optional<uint64_t> expected_size;
  File file;
  std::string file_name;  // the name `file` was opened by, for the causes of failures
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
std::optional<uint32_t> msg_number_of_name(std::string_view name);
// The path of message `number`'s file (the name found in the directory
// when it differs from "N.msg").
std::string msg_file_path(const MsgAreaData& data, uint32_t number);
// The path of whatever exists under "N.msg" in any letter case.
std::optional<std::string> msg_existing_file(const MsgAreaData& data, uint32_t number);
// True when anything exists under "N.msg" in any letter case.
bool msg_number_taken(const MsgAreaData& data, uint32_t number);

// Reads the directory into the number list: every regular file (never a
// link) with a message's name, whatever its length (one too short for a
// header is found so when it is read); raises high_number. With
// `temporaries`, the names of the regular files of this store's temporary
// naming go there. The directory is read as it is now, or with `fresh`
// false from the run's listing of it where one is kept (directory_cache.h).
bool scan_msg_directory(AreaHandle* area, std::vector<std::string>* temporaries = nullptr, bool fresh = true);

// ---- Temporary files (msg_temporary_files.cpp) ----
// A fresh name for a new message's file, unique within this process.
std::string new_message_temp_name();
// The name a deletion renames message `number` to.
std::string aside_name(uint32_t number);
// True when `name` begins like the names of this store's temporary files.
bool has_temporary_prefix(std::string_view name);
// Deals with the temporary files a directory read found: those of
// processes that have ended are put back (aside files) or, when the area
// is opened for writing, removed (new messages). Reads the directory again
// when it put anything back.
void tidy_temporaries(AreaHandle* area, const std::vector<std::string>& names, bool writing);
// True when among `names` is an aside file of a process that has ended: a
// message a deletion cut off left out of its place, which an open that may
// write puts back.
bool messages_left_aside(const std::vector<std::string>& names);
// Renames the file at `from` to message `number`, or to the next number
// that is free when that one is taken. True when it has a number again.
bool put_back_message(AreaHandle* area, const std::string& from, uint32_t number);
// The next number after `number` that a new file may get; 0 when none.
inline uint32_t number_after(uint32_t number) { return number + 1 < MSG_NEXT ? number + 1 : 0; }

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

// Frees a message handle without anything more: no new message is named.
void release_message(MessageHandle* message);

// Takes message `number` out of the area's list after its file was
// deleted, and lowers the high-water mark where it counted the message.
void forget_message(AreaHandle* area, uint32_t number);

}  // namespace tavo

namespace tavo {
// The sender and addressee of the high-water-mark message (18 bytes).
inline const std::string HIGH_WATER_NAME = "-=|\xFFSquishMail\xFF|=-";
}  // namespace tavo
