// The message base interface: one way to open message areas and to read,
// write and delete messages, whatever the storage format.
//
// A store's open_area() (reached through the table of formats,
// config/formats.h) hands out an AreaHandle that carries the store's
// AreaOps table; every later call goes through that table, so one caller
// code path serves every store alike. Failures are results
// (-1 for a status, nullptr for a handle, 0 for a lookup that finds
// nothing) and leave their cause in last_msg_error, with what the system
// said about them in last_msg_cause. The layer owns every handle it hands
// out and releases it in close_area / close_message.
//
// This layer stands on src/platform alone: it never shows or logs anything
// itself. Its one word to the program while it works goes through the
// notice the program installs (set_lock_wait_notice): a store that waits
// for a lock another program holds says so after a second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <array>
#include <utility>

#include "msgbase/net_address.h"
#include "msgbase/packed_date.h"
#include "platform/file.h"

namespace tavo {

// ---- Area types (bit set), the `type` argument of open_area ----
constexpr uint16_t AREA_TYPE_MSG = 1;
constexpr uint16_t AREA_TYPE_SQUISH = 2;
constexpr uint16_t AREA_TYPE_JAM = 4;
constexpr uint16_t AREA_TYPE_ECHO = 0x80;

// ---- Area open modes ----
constexpr uint16_t AREA_OPEN_EXISTING = 0;
constexpr uint16_t AREA_OPEN_CREATE = 1;
constexpr uint16_t AREA_OPEN_CREATE_IF_MISSING = 2;
// An existing area, opened so that nothing of it is ever written: no file
// is created, tidied, locked or repaired, and messages open only with
// MSG_OPEN_READ. An area whose repair is due (a change of ours was cut off
// half-way) is not opened (ERR_REPAIR_DUE): what it holds is not settled
// until an open that may write repairs it.
constexpr uint16_t AREA_OPEN_READ_ONLY = 3;

// ---- Message open modes ----
constexpr uint16_t MSG_OPEN_CREATE = 0;
constexpr uint16_t MSG_OPEN_READ = 1;
constexpr uint16_t MSG_OPEN_WRITE = 2;
constexpr uint16_t MSG_OPEN_READ_WRITE = 3;

// ---- Special message numbers ----
constexpr uint32_t MSG_CURRENT = 0xFFFFFFFFu;
constexpr uint32_t MSG_PREVIOUS = 0xFFFFFFFEu;
constexpr uint32_t MSG_NEXT = 0xFFFFFFFDu;

// ---- uid_to_number lookups ----
constexpr uint16_t UID_EXACT = 0;
constexpr uint16_t UID_NEXT = 1;
constexpr uint16_t UID_PREVIOUS = 2;

// ---- Attribute bits ----
constexpr uint32_t ATTR_PRIVATE = 0x0001;
constexpr uint32_t ATTR_RECEIVED = 0x0004;
constexpr uint32_t ATTR_SENT = 0x0008;
constexpr uint32_t ATTR_LOCAL = 0x0100;
constexpr uint32_t ATTR_SCANNED = 0x00010000;

// ---- Error codes, the values of last_msg_error ----
constexpr uint16_t ERR_NONE = 0;
constexpr uint16_t ERR_BAD_HANDLE = 1;
constexpr uint16_t ERR_BAD_FILE = 2;
constexpr uint16_t ERR_NO_MEMORY = 3;
constexpr uint16_t ERR_NO_DISK_SPACE = 4;
constexpr uint16_t ERR_NO_ENTRY = 5;
constexpr uint16_t ERR_BAD_ARGUMENT = 6;
constexpr uint16_t ERR_MESSAGES_OPEN = 7;
// The message a handle has open is no longer the one read through it:
// another program deleted it, or put another message in its place.
constexpr uint16_t ERR_MESSAGE_CHANGED = 8;
// A read-only open met an area a change of ours left half-done: only an
// open that may write (and so repair it) can read it.
constexpr uint16_t ERR_REPAIR_DUE = 9;

// ---- Handle identifier words ----
constexpr uint32_t AREA_HANDLE_ID = 0x0201414D;
constexpr uint32_t MESSAGE_HANDLE_ID = 0x0302484D;

// The last failing operation's cause. The *.MSG store also sets ERR_NONE on
// success; the Squish store leaves it alone on success.
extern uint16_t last_msg_error;

// ---- Setting a failure: the one way the layer and its stores set
// last_msg_error ----
// Beside the code the layer keeps what the system said about the failure
// (its errno) and the file it concerns: set by every failure that has a
// system cause (an open, a read, a write, a flush, a rename, an unlink, a
// lock another program holds) and cleared by every failure that has none,
// so a cause never outlives its failure. A success leaves both alone.
struct MsgCause {
  int error = 0;        // the errno value; 0 when the failure had no system cause
  bool locked = false;  // another program holds the lock on `file`
  std::string file;
  bool known() const { return error != 0 || locked; }
  bool operator==(const MsgCause&) const = default;
};
const MsgCause& last_msg_cause();
// The cause as people read it: the system's text for the errno ("No space
// left on device"), or "locked by another program"; "" when none is known.
std::string msg_cause_reason(const MsgCause& cause);

// Each sets last_msg_error to `code` and the cause, and gives -1 for the
// caller to return. A failure whose errno says that the disk, a quota or
// the file size limit is full (ENOSPC, EDQUOT, EFBIG) is ERR_NO_DISK_SPACE,
// whatever `code` the caller gives. EBADF on a file that a store could
// open for reading only (a write, a lock) is told by what stops the file
// from being opened for writing, found by trying that once more.
int16_t msg_fail(uint16_t code);                                      // no system cause
int16_t msg_fail(uint16_t code, int error, const std::string& file);  // errno `error` (0: none) on `file`
int16_t msg_fail_locked(uint16_t code, const std::string& file);      // a lock another program holds
// A write that did not put all its bytes into `file` (named `name`): the
// file's error() tells why, and a count that fell short with nothing said
// is a full disk (ERR_NO_DISK_SPACE).
int16_t msg_write_failed(uint16_t code, const File& file, const std::string& name);
// A read of `file` (named `name`) that gave `got` bytes, fewer than asked
// for: with the file's error() as the cause when the read failed (got < 0),
// without a cause when the file ended first (it is damaged or was cut).
int16_t msg_read_failed(uint16_t code, long got, const File& file, const std::string& name);
// msg_fail for the steps that report with a bool: false.
template <typename... Args>
bool msg_failed(Args&&... args) {
  msg_fail(std::forward<Args>(args)...);
  return false;
}

// Keeps last_msg_error and its cause as they are when made, and puts both
// back when it goes: for the clean-up after a failure, whose own steps
// may fail, so that the first failure is the one reported.
class MsgFailureKept {
 public:
  MsgFailureKept();
  ~MsgFailureKept();
  MsgFailureKept(const MsgFailureKept&) = delete;
  MsgFailureKept& operator=(const MsgFailureKept&) = delete;

 private:
  uint16_t code_;
  MsgCause cause_;
};

// ---- The message header record: 238 bytes on disk, little-endian ----
constexpr size_t MESSAGE_HEADER_SIZE = 238;
constexpr size_t FROM_NAME_SIZE = 36;
constexpr size_t TO_NAME_SIZE = 36;
constexpr size_t SUBJECT_SIZE = 72;
constexpr size_t FTS_DATE_SIZE = 20;
constexpr size_t REPLY_SLOTS = 10;

struct MessageHeader {
  uint32_t attributes = 0;
  std::string from_name;  // at most 35 characters on disk
  std::string to_name;    // at most 35 characters on disk
  std::string subject;    // at most 71 characters on disk
  NetAddress origin;
  NetAddress destination;
  PackedDateTime date_written;
  PackedDateTime date_arrived;
  int16_t utc_offset = 0;
  uint32_t reply_to = 0;
  std::array<uint32_t, REPLY_SLOTS> replies{};
  std::string fts_date;  // at most 19 characters on disk; empty: none
};

// Field offsets of the encoded header, in table order.
namespace header_offset {
constexpr size_t attributes = 0;
constexpr size_t from_name = 4;
constexpr size_t to_name = 40;
constexpr size_t subject = 76;
constexpr size_t origin = 148;
constexpr size_t destination = 156;
constexpr size_t date_written = 164;
constexpr size_t date_arrived = 168;
constexpr size_t utc_offset = 172;
constexpr size_t reply_to = 174;
constexpr size_t replies = 178;
constexpr size_t fts_date = 218;
}  // namespace header_offset

void encode_message_header(const MessageHeader& header, uint8_t* out);  // writes 238 bytes
MessageHeader decode_message_header(const uint8_t* in);                 // reads 238 bytes

// ---- Handles and the table of operations ----
struct AreaHandle;
struct MessageHandle;

// What a store keeps behind a handle. Each store derives its own record.
struct StoreData {
  virtual ~StoreData() = default;
};

struct AreaOps {
  // Writes back what the store keeps pending, then releases the area.
  // 0; -1 ERR_BAD_HANDLE; -1 ERR_MESSAGES_OPEN while messages are open (area stays open).
  int16_t (*close_area)(AreaHandle* area);
  // Opens message `number` (0 with MSG_OPEN_CREATE: a new one; or a special
  // number); it becomes the current message. nullptr with the cause set
  // (ERR_MESSAGE_CHANGED: another run of ours has it open for writing).
  MessageHandle* (*open_message)(AreaHandle* area, uint16_t mode, uint32_t number);
  // Releases the message handle, its file and cached control information.
  // A new message (MSG_OPEN_CREATE) is on the disk and in the area when
  // the close returns 0, and area->current_number is the number it got.
  // 0; -1 ERR_BAD_HANDLE, or (a new message) the cause of a failed write:
  // then nothing of it stays in the area.
  int16_t (*close_message)(MessageHandle* message);
  // Fills any of header, text (from `offset` into the text) and control
  // information; a buffer of length 0 counts as none. Text bytes placed, or -1.
  int32_t (*read_message)(MessageHandle* message, MessageHeader* header, uint32_t offset,
                          uint32_t text_length, char* text, uint32_t control_length,
                          char* control);
  // Writes the header, control information and text given; with `append`
  // the text goes behind what the message holds. 0; -1 ERR_BAD_HANDLE / ERR_NO_DISK_SPACE.
  int16_t (*write_message)(MessageHandle* message, uint16_t append, const MessageHeader* header,
                           const char* text, uint32_t text_length, uint32_t total_length,
                           uint32_t control_length, const char* control);
  // Deletes message `number`. 0; -1 ERR_BAD_HANDLE, ERR_MESSAGE_CHANGED, or
  // ERR_NO_ENTRY (*.MSG) / ERR_BAD_FILE (Squish).
  int16_t (*kill_message)(AreaHandle* area, uint32_t number);
  // Sets the attribute word of the open message and changes no other
  // stored byte, if the message is still the one read through `message`.
  // 0; -1 ERR_MESSAGE_CHANGED (nothing written), ERR_BAD_HANDLE, or the
  // cause of a failed write.
  int16_t (*write_attributes)(MessageHandle* message, uint32_t attributes);
  // Deletes the open message, if it is still the one read through
  // `message`, and closes the handle (also when nothing is deleted).
  // 0; -1 ERR_MESSAGE_CHANGED (nothing deleted), ERR_BAD_HANDLE, or the
  // cause of a failed write.
  int16_t (*kill_open_message)(MessageHandle* message);
  // Closes a message opened with MSG_OPEN_CREATE and takes it back:
  // nothing of it stays in the area, complete or not. 0; -1 with the cause.
  int16_t (*discard_message)(MessageHandle* message);
  // *.MSG: re-reads the directory; Squish: takes the area lock. 0; -1.
  int16_t (*lock_area)(AreaHandle* area);
  int16_t (*unlock_area)(AreaHandle* area);
  // Sets the text position. 0 (*.MSG even on a bad handle); -1 (Squish, bad handle).
  int16_t (*set_position)(MessageHandle* message, uint32_t position);
  // The current text position; -1 ERR_BAD_HANDLE.
  uint32_t (*get_position)(MessageHandle* message);
  // The UID of message `number`; -1 ERR_BAD_HANDLE.
  uint32_t (*number_to_uid)(AreaHandle* area, uint32_t number);
  // The number of the message with `uid` (UID_EXACT / UID_NEXT / UID_PREVIOUS); 0 when none fits.
  uint32_t (*uid_to_number)(AreaHandle* area, uint32_t uid, uint16_t how);
  // The high-water mark as a message number; 0 when there is none.
  uint32_t (*get_high_water)(AreaHandle* area);
  // Sets the high-water mark from a message number. 0.
  int16_t (*set_high_water)(AreaHandle* area, uint32_t number);
  // Length of the text behind the control information; 0 when unknown. Unchecked handle.
  uint32_t (*text_length)(MessageHandle* message);
  // Buffer size the control-information string needs, terminator included; 0 when unknown. Unchecked handle.
  uint32_t (*control_length)(MessageHandle* message);
};

struct AreaHandle {
  uint32_t id = AREA_HANDLE_ID;
  uint16_t record_length = 0;
  uint16_t store_type = 0;  // 2 Squish, 0 *.MSG
  uint32_t message_count = 0;
  uint32_t current_number = 0;
  uint32_t high_number = 0;
  uint32_t high_water = 0;
  uint16_t header_length = MESSAGE_HEADER_SIZE;
  uint8_t locked = 0;
  uint8_t echo = 0;
  uint8_t read_only = 0;  // opened with AREA_OPEN_READ_ONLY
  AreaOps ops{};
  std::unique_ptr<StoreData> store;
};

struct MessageHandle {
  AreaHandle* area = nullptr;
  uint32_t id = MESSAGE_HANDLE_ID;
  std::unique_ptr<StoreData> store;
};

struct MsgBaseParams {
  uint16_t reserved = 0;
  uint16_t default_zone = 0;
  uint16_t sharing = 0;
};

// ---- Library calls ----
int16_t init_message_base(const MsgBaseParams& params);
int16_t close_message_base();
// The default zone kept by init_message_base.
uint16_t default_zone();

// The operations of an area opened with AREA_OPEN_READ_ONLY: `ops` with
// every entry that could change the area refused (-1, ERR_BAD_ARGUMENT):
// writes, deletions, marks, the lock and the high-water mark. A refused
// kill_open_message or discard_message still closes its handle.
AreaOps read_only_operations(AreaOps ops);

// The one notice the layer gives while it works. A change of a base that
// another program holds locked waits for the lock, up to 10 seconds; after
// the first second of such a wait the store calls the notice installed
// here, once per wait, with the file whose lock it waits for, so that the
// program can say why it stands still. nullptr (the default): no notice.
using LockWaitNotice = void (*)(const std::string& file);
void set_lock_wait_notice(LockWaitNotice notice);

// Handle checks: false (and ERR_BAD_HANDLE) for a null or closed handle.
bool validate_area(const AreaHandle* area);
bool validate_message(const MessageHandle* message);

}  // namespace tavo
