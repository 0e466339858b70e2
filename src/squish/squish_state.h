// What the Squish store keeps behind an open area and an open message, and
// the area-level routines the other parts of the store share: opening the
// files, the base-header merge, and the byte lock.
//
// Locking protocol: one exclusive lock on byte 0 of the data file, taken
// with an open-file-description lock (F_OFD_SETLK). Other programs that
// follow the same rule keep off the base while it is held. The store never
// changes a base without holding it: lock_area tries it once, while a
// write, a deletion, a mark or a header update on an unlocked area waits
// for it (see LOCK_WAIT_MS) and fails rather than go on without it. The
// lock lives on the descriptor's open file description, so it is always
// taken on the descriptor that is open at the time (files are reopened
// before locking, never after). Holds nest: the lock is released when the
// last holder lets go. A new message holds it from its first write to its
// close, so no other program writes into the base while the message is
// only partly there.
//
// Nothing another program may have changed is taken on trust once the lock
// is newly taken: the base header is read again, and a message a handle
// has open is found again by its UID (its number may have moved) before it
// is marked or deleted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/file.h"
#include "squish/squish_records.h"

namespace tavo {

// Saved bytes of the data file, taken back when a first write fails
// part-way, so that the base is as it was before the call.
struct DataJournal {
  struct Piece {
    uint32_t offset;
    std::vector<uint8_t> bytes;
  };
  uint64_t original_length = 0;  // the data file is cut back to this
  std::vector<Piece> pieces;     // in the order saved; restored in reverse
};

struct SquishAreaState : StoreData {
  File data_file;
  File index_file;
  std::string base_path;  // kept in the header's base_name; other programs may change it
  std::string open_path;  // the path the area was opened by: source of both file names
  std::string marker_path;  // the change marker's name (squish_repair.h)
  // The names both files were opened by, and which files they were then.
  std::string data_name, index_name;
  FileIdentity data_identity, index_identity;
  uint32_t first_frame = 0;
  uint32_t last_frame = 0;
  uint32_t first_free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_of_data = BASE_HEADER_SIZE;
  uint32_t frame_after_current = 0;
  uint32_t frame_before_current = 0;
  uint32_t current_frame = 0;
  uint32_t next_uid = 1;
  uint32_t max_messages = 0;
  uint32_t skip_count = 0;
  uint16_t keep_days = 0;
  uint16_t frame_header_length = FRAME_HEADER_SIZE;
  uint16_t base_header_length = BASE_HEADER_SIZE;
  // The data file's length found at the last look (0: not looked at since
  // the open). A frame that lies within it needs no new look: a file that
  // has shrunk since gives a short read, which is an error.
  uint64_t known_data_length = 0;
  // The index file was written since it was last flushed to disk.
  bool index_changed = false;
  // A window of index entries read at once (see squish_index.h), kept
  // between reads so that it is allocated once.
  std::vector<uint8_t> index_window;
  // The index entry (position, entry) of the number the last UID search of
  // the unlocked area found, read by it: the read of that entry that comes
  // next (the open of the message) takes it instead of reading it again.
  // Any other use of the index drops it.
  std::optional<std::pair<uint32_t, SquishIndexEntry>> searched_entry;
  SquishBaseHeader last_seen_header;
  // last_seen_header is what the file holds: read or written under the
  // byte lock that is held since, so no program that keeps the lock can
  // have changed it. Dropped when the lock is let go.
  bool header_held = false;
  uint16_t open_messages = 0;
  int lock_holds = 0;              // nested holders of the byte lock
  int change_depth = 0;            // nested multi-write changes in progress (squish_repair.h)
  bool marker_made = false;        // the change marker on disk is this handle's own
  File marker_file;                // open while marker_made, for the frames it names
  size_t marker_length = 0;        // the bytes it holds
  // Frames being written, named in the marker: the frame and the frame it
  // replaces (0 for a new message).
  std::vector<std::pair<uint32_t, uint32_t>> named_frames;
  // A change stopped half-way (a write failed): the base waits for the
  // repair the next taker of the lock makes, and this handle changes
  // nothing before it has let the lock go and taken it again.
  bool repair_needed = false;
  DataJournal* journal = nullptr;  // set while a first write may have to be taken back
};

// Bytes of a message's frame read with its frame header when the message
// is opened, so that a short message needs no further read.
constexpr size_t MESSAGE_WINDOW = 4096;

struct SquishMessageState : StoreData {
  uint32_t bytes_written = 0;
  uint32_t position = 0;
  uint32_t text_size = 0;
  uint32_t control_size = 0;
  uint32_t message_number = 0;  // as asked for at the open (a special number stays special)
  uint32_t total_length = 0;
  std::unique_ptr<SquishFrameHeader> frame;
  uint32_t frame_offset = 0;
  bool new_space = false;  // a new frame beyond the old end of the file: unwritten bytes are zeros
  // The frame from its header on, as read at the open (at most
  // MESSAGE_WINDOW bytes, never beyond the message); empty when none.
  std::vector<uint8_t> window;
  uint16_t mode = 0;
  // What identifies the stored message opened (see the top of this file):
  // its UID (0 when the index did not name its frame at the open) and the
  // message header bytes as this handle last saw them.
  uint32_t uid = 0;
  uint32_t number_hint = 0;  // its number at the open, where it is looked for first
  std::array<uint8_t, MESSAGE_HEADER_SIZE> header_seen{};
  bool header_known = false;
  // A new message, from its first write on: the handle holds the byte lock
  // and its change (squish_repair.h) until the close, and the marker names
  // its frame until every byte declared has been written.
  bool change_open = false;
  bool named = false;
};

inline SquishAreaState& squish_state(AreaHandle* area) {
  return static_cast<SquishAreaState&>(*area->store);
}
inline SquishMessageState& squish_message(MessageHandle* message) {
  return static_cast<SquishMessageState&>(*message->store);
}

// The length of the data file now (also kept as known_data_length), or -1.
int64_t data_file_length(AreaHandle* area);
// True when the data file reaches `end`. Within the length last looked at
// is enough for a read, which comes back short should the file have shrunk
// since; beyond it, or with `look_again` (a write past the end would make a
// shrunk file grow again), the file is looked at now.
bool data_file_reaches(AreaHandle* area, uint64_t end, bool look_again = false);
// The failure of a write into the data or the index file that fell
// short: ERR_NO_DISK_SPACE where the disk, a quota or the file size limit
// is full, else ERR_BAD_FILE, with the system's cause. -1, for the caller
// to return.
int16_t data_write_failed(AreaHandle* area);
int16_t index_write_failed(AreaHandle* area);
// The failure of a read of the data or the index file that gave `got`
// bytes, too few: ERR_BAD_FILE, with the system's cause when the read
// failed. -1, for the caller to return.
int16_t data_read_failed(AreaHandle* area, long got);
int16_t index_read_failed(AreaHandle* area, long got);
// Writes `size` bytes into the data file, saving what they replace first
// when a journal is active. The bytes written.
long write_data(AreaHandle* area, uint64_t offset, const void* bytes, size_t size);

// Opens (or creates) both files. `mode` becomes AREA_OPEN_CREATE when a new
// base had to be made. True on success, else false with last_msg_error set.
bool open_base_files(AreaHandle* area, uint16_t& mode);
SquishBaseHeader header_from_state(AreaHandle* area);
void state_from_header(AreaHandle* area, const SquishBaseHeader& header);
// Three-way merge of this handle's header changes into the header on disk.
int16_t sync_base_header(AreaHandle* area, bool force);

// How long a change of an unlocked area waits for the byte lock while
// another program holds it, trying again every LOCK_RETRY_MS: a tosser
// holds it for one batch of messages, a matter of seconds at most; a base
// left locked longer (a hung program) fails the change instead of stopping
// the run for good.
constexpr int LOCK_WAIT_MS = 10000;
constexpr int LOCK_RETRY_MS = 25;
// The wait in force; LOCK_WAIT_MS unless a test shortens it.
extern int lock_wait_ms;

// The byte lock (see the top of this file). take_area_lock tries it once
// and is true when held. wait_for_area_lock tries for up to lock_wait_ms,
// giving the lock-wait notice (msgbase.h) after a second; when another
// program keeps it that long it is false with ERR_NO_ENTRY and the cause
// "locked", when the lock cannot be asked for at all (a file system
// without locks) false at once with ERR_NO_ENTRY and the system's cause.
// Whoever newly takes
// the lock first repairs a change another run left unfinished
// (squish_repair.h); when that repair cannot be made, both are false with
// ERR_BAD_FILE and the lock is not held.
bool take_area_lock(AreaHandle* area);
bool wait_for_area_lock(AreaHandle* area);
void release_area_lock(AreaHandle* area);
// With the byte lock held: the header on disk, read again, becomes the
// handle's, with the handle's own changes not yet written merged in (in
// memory only: nothing is written). A locked area's header is current
// already. 0; -1 ERR_BAD_FILE.
int16_t refresh_base_header(AreaHandle* area);
// The lock for a change: for an area whose lock is not held yet, reopens
// both files where another program has put other files under their names
// (a base packed anew), and waits for the byte lock; a lock held already
// is held once more. 0, or -1: the handle is invalid when the files could
// not be reopened, ERR_NO_ENTRY when the lock could not be had.
// `lock_taken` tells whether the caller now holds a lock to release.
int16_t lock_for_change(AreaHandle* area, bool& lock_taken);
// lock_for_change, then refresh_base_header: what a change that writes
// the header needs.
int16_t prepare_unlocked_write(AreaHandle* area, bool& lock_taken);

int16_t squish_close_area(AreaHandle* area);
int16_t squish_lock_area(AreaHandle* area);
int16_t squish_unlock_area(AreaHandle* area);

}  // namespace tavo
