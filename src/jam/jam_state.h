// What the JAM store keeps behind an open area and an open message, and
// the area-level routines its parts share: the files, the byte lock, the
// index records and the reading of a stored message.
//
// Locking protocol: one exclusive lock on byte 0 of the header file (.jhr),
// taken with an open-file-description lock (F_OFD_SETLK), held for every
// change of any of the four files and for nothing else: reads take no
// lock. A change of an unlocked area waits for it up to jam_lock_wait_ms
// (giving the lock-wait notice of msgbase.h after a second) and fails
// (ERR_NO_ENTRY, the cause "locked") rather than go on without it. Holds nest: the lock
// is released when the last holder lets go. A packer may put new files in
// place of the ones open here; before the lock is taken the files are
// opened again when their names lead to other files, so that the lock is
// taken on the files other programs see.
//
// Other programs (tossers, readers, NNTP servers) read and write the same
// base at the same time. Nothing read earlier is written back without
// being read again under the lock; of the counts in the fixed header only
// their change is trusted, never their value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jam/jam_fields.h"
#include "jam/jam_records.h"
#include "msgbase/msgbase.h"
#include "platform/file.h"

namespace tavo {

// How long a change waits for the lock while another program holds it,
// trying again every LOCK_RETRY_MS: a tosser holds it for one batch of
// messages; a base left locked longer (a hung program) fails the change.
constexpr int JAM_LOCK_WAIT_MS = 10000;
constexpr int JAM_LOCK_RETRY_MS = 25;
// The wait in force; JAM_LOCK_WAIT_MS unless a test shortens it.
extern int jam_lock_wait_ms;

// Subfields of one header beyond this many bytes are not read: no real
// header comes near it, so a header that claims more is damaged.
constexpr uint32_t MAX_SUBFIELD_BYTES = 1024 * 1024;

struct JamDraft;

struct JamAreaState : StoreData {
  std::string base;  // the path without extension, as given
  std::string header_name, text_name, index_name;  // as found on disk
  File header_file, text_file, index_file;
  bool read_only = false;     // opened with AREA_OPEN_READ_ONLY: the files for reading
  uint32_t generation = 0;    // raised each time the files are opened (again)
  JamBaseHeader base_header;  // as last read
  uint32_t slots = 0;         // index records, as last looked
  int lock_holds = 0;
  uint16_t open_messages = 0;
};

// A stored message as read from the header file.
struct StoredMessage {
  uint32_t slot = 0;
  uint32_t header_offset = 0;
  JamMessageHeader header;
  std::vector<uint8_t> subfields;  // those that were read (see read_stored_message)
  bool damaged = false;            // its subfields ran past where they may end
};

struct JamMessageState : StoreData {
  uint16_t mode = 0;
  uint32_t number = 0;
  uint32_t position = 0;
  // A stored message: what was read at the open.
  uint32_t slot = 0;
  uint32_t header_offset = 0;
  JamMessageHeader stored;
  JamMessageView view;
  uint32_t text_bytes = 0;  // of the text in the data file (.jdt); the trailer follows
  uint32_t generation = 0;  // of the area's files it was read from
  // A new message: what is being written.
  std::unique_ptr<JamDraft> draft;
  JamMessageState();
  ~JamMessageState() override;
};

inline JamAreaState& jam_state(AreaHandle* area) { return static_cast<JamAreaState&>(*area->store); }
inline JamMessageState& jam_message(MessageHandle* message) {
  return static_cast<JamMessageState&>(*message->store);
}

// Reads the fixed header and the number of index records again. False
// (ERR_BAD_FILE) when the header file has no JAM fixed header.
bool refresh_area(AreaHandle* area);
// The number of the message in index record `slot`.
inline uint32_t number_of_slot(const AreaHandle* area, uint32_t slot) {
  return static_cast<const JamAreaState&>(*area->store).base_header.base_msg_num + slot;
}

// Opens the files again where their names lead to other files now (a
// packer put new ones in place), unless the lock is held. False
// (ERR_BAD_FILE) when they cannot be opened.
bool follow_replaced_files(AreaHandle* area);

// The byte lock (see the top of this file), waited for; the fixed header
// and the index length are read again under it. False with ERR_NO_ENTRY
// when another program kept it, ERR_BAD_FILE when the files could not be
// opened again or read or the lock cannot be asked for.
bool hold_lock(AreaHandle* area);
void release_lock(AreaHandle* area);

// Index record `slot`, read from the file. False when it is not there.
bool read_index_record(AreaHandle* area, uint32_t slot, JamIndexRecord& record);
// Writes ModCounter raised by one and ActiveMsgs raised by `change` into
// the fixed header; the lock is held. False (ERR_NO_DISK_SPACE) on failure.
bool count_change(AreaHandle* area, int change);

// Reads the message of index record `slot`: its index record, its header
// and its subfields, which end where SubfieldLen says or, when it says
// more, where the header file ends, where the next index record's header
// begins (when that lies behind this one) or MAX_SUBFIELD_BYTES on,
// whichever comes first. 0; -1 ERR_NO_ENTRY for a record without a
// message (empty, deleted, or no header signature where it points), or
// ERR_BAD_FILE when the record points outside the header file.
int16_t read_stored_message(AreaHandle* area, uint32_t slot, StoredMessage& message);
// The SENDERNAME of subfields read, as stored.
std::string stored_sender(const StoredMessage& message);

// True while the message read through `state` is still in its place:
// the same index record points at the same header, which still has the
// sender, MSGIDcrc and DateWritten that were read and is not deleted.
// Read again now into `now`; the caller holds the lock.
bool still_in_place(AreaHandle* area, const JamMessageState& state, StoredMessage& now);

// Message operations (jam_message.cpp, jam_write.cpp).
MessageHandle* jam_open_message(AreaHandle* area, uint16_t mode, uint32_t number);
int16_t jam_close_message(MessageHandle* message);
int32_t jam_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset, uint32_t text_length,
                         char* text, uint32_t control_length, char* control);
int16_t jam_write_message(MessageHandle* message, uint16_t append, const MessageHeader* header, const char* text,
                          uint32_t text_length, uint32_t total_length, uint32_t control_length,
                          const char* control);
int16_t jam_kill_message(AreaHandle* area, uint32_t number);
int16_t jam_write_attributes(MessageHandle* message, uint32_t attributes);
int16_t jam_kill_open_message(MessageHandle* message);
int16_t jam_discard_message(MessageHandle* message);
int16_t jam_set_position(MessageHandle* message, uint32_t position);
uint32_t jam_get_position(MessageHandle* message);
uint32_t jam_text_length(MessageHandle* message);
uint32_t jam_control_length(MessageHandle* message);
uint32_t jam_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how);

// Writing a new message (jam_write.cpp): the first write, later appends,
// the close that makes it visible, and taking it back.
int16_t draft_write(MessageHandle* message, uint16_t append, const MessageHeader* header, const char* text,
                    uint32_t text_length, uint32_t control_length, const char* control);
int16_t draft_close(MessageHandle* message);
void draft_discard(MessageHandle* message);

}  // namespace tavo
