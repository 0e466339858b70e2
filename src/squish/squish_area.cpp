// Opening, creating and closing Squish areas; the area state behind the
// handle; the base-header merge with other programs; the byte lock.
//
// A read-only open (AREA_OPEN_READ_ONLY) opens both files for reading,
// takes no lock, repairs nothing and writes nothing at close; a base with
// the marker of a change cut off is not opened at all (ERR_REPAIR_DUE).
//
// Other programs (tossers, readers) use the same base at the same time.
// Both files are opened with no sharing restriction; every header write
// is a three-way merge with the header on disk (sync_base_header), so that
// concurrent counts add up and fields we did not change keep their values;
// updates are guarded by the byte lock described in squish_state.h.
#include "squish/squish_area.h"

#include <cerrno>
#include <memory>

#include "msgbase/lock_wait.h"
#include "platform/filesystem.h"
#include "squish/squish_index.h"
#include "squish/squish_message.h"
#include "squish/squish_repair.h"
#include "squish/squish_state.h"

namespace tavo {

namespace {

constexpr uint16_t SQUISH_HANDLE_RECORD_LENGTH = 36;
constexpr uint16_t SQUISH_STORE_TYPE = 2;

const AreaOps squish_ops = {
    .close_area = squish_close_area,
    .open_message = squish_open_message,
    .close_message = squish_close_message,
    .read_message = squish_read_message,
    .write_message = squish_write_message,
    .kill_message = squish_kill_message,
    .write_attributes = squish_write_attributes,
    .kill_open_message = squish_kill_open_message,
    .discard_message = squish_discard_message,
    .lock_area = squish_lock_area,
    .unlock_area = squish_unlock_area,
    .set_position = squish_set_position,
    .get_position = squish_get_position,
    .number_to_uid = squish_number_to_uid,
    .uid_to_number = squish_uid_to_number,
    .get_high_water = squish_get_high_water,
    .set_high_water = squish_set_high_water,
    .text_length = squish_text_length,
    .control_length = squish_control_length,
};
int64_t file_length(const std::string& name) {
  File file = File::open(name, OpenMode::read, OPEN_REGULAR_ONLY);
  return file.is_open() ? file.size() : -1;
}

// A base whose making was cut off: a marker, a data file shorter than the
// base header and no index entries. It is made anew.
bool creation_interrupted(AreaHandle* area, const std::string& data_name, const std::string& index_name) {
  if (!change_marker_exists(area)) return false;
  int64_t data = file_length(data_name);
  return data >= 0 && data < static_cast<int64_t>(BASE_HEADER_SIZE) && file_length(index_name) <= 0;
}

void release_handle(AreaHandle* area) {
  area->id = 0;
  std::unique_ptr<AreaHandle> owned(area);
}

// A base left with the marker of an unfinished change is repaired before
// its header is read, so that what is read is consistent. When the lock
// cannot be had or the repair cannot be made, the base is read as it is
// (and changes to it fail until it can be repaired).
void repair_before_reading(AreaHandle* area) {
  if (!change_marker_exists(area)) return;
  MsgFailureKept kept;
  if (wait_for_area_lock(area)) release_area_lock(area);
}

// Empties both files and writes the new-base header, under the lock, then
// takes the marker away. A base that could not be made keeps its marker,
// so the next open makes it anew.
int16_t make_new_base(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (!wait_for_area_lock(area)) {
    end_change(area);
    return -1;
  }
  bool made = (state.data_file.truncate(0) || msg_failed(ERR_NO_DISK_SPACE, state.data_file.error(), state.data_name)) &&
              (state.index_file.truncate(0) ||
               msg_failed(ERR_NO_DISK_SPACE, state.index_file.error(), state.index_name)) &&
              write_base_header(area) == 0;
  state.known_data_length = 0;
  if (made) end_change(area);
  release_area_lock(area);
  if (!made) {
    last_msg_error = ERR_NO_DISK_SPACE;  // the cause stays that of the step that failed
    return -1;
  }
  return 0;
}

}  // namespace

int64_t data_file_length(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  int64_t length = state.data_file.size();
  state.known_data_length = length < 0 ? 0 : static_cast<uint64_t>(length);
  return length;
}

bool data_file_reaches(AreaHandle* area, uint64_t end, bool look_again) {
  if (!look_again && end <= squish_state(area).known_data_length) return true;
  return data_file_length(area) >= 0 && end <= squish_state(area).known_data_length;
}

int16_t data_write_failed(AreaHandle* area) {
  const SquishAreaState& state = squish_state(area);
  return msg_write_failed(ERR_BAD_FILE, state.data_file, state.data_name);
}

int16_t index_write_failed(AreaHandle* area) {
  const SquishAreaState& state = squish_state(area);
  return msg_write_failed(ERR_BAD_FILE, state.index_file, state.index_name);
}

int16_t data_read_failed(AreaHandle* area, long got) {
  const SquishAreaState& state = squish_state(area);
  return msg_read_failed(ERR_BAD_FILE, got, state.data_file, state.data_name);
}

int16_t index_read_failed(AreaHandle* area, long got) {
  const SquishAreaState& state = squish_state(area);
  return msg_read_failed(ERR_BAD_FILE, got, state.index_file, state.index_name);
}

long write_data(AreaHandle* area, uint64_t offset, const void* bytes, size_t size) {
  SquishAreaState& state = squish_state(area);
  if (DataJournal* journal = state.journal; journal != nullptr && offset < journal->original_length) {
    uint64_t end = std::min<uint64_t>(offset + size, journal->original_length);
    DataJournal::Piece piece{static_cast<uint32_t>(offset), std::vector<uint8_t>(end - offset)};
    long n = state.data_file.read_at(offset, piece.bytes.data(), piece.bytes.size());
    if (n < 0) return 0;
    piece.bytes.resize(static_cast<size_t>(n));
    journal->pieces.push_back(std::move(piece));
  }
  return state.data_file.write_at(offset, bytes, size);
}

namespace {

// Base files are regular files (or symbolic links to one): a named pipe or
// a device is never opened as one. A read-only area opens them for reading.
File open_base_file(const std::string& name, OpenMode how = OpenMode::read_write) {
  return File::open(name, how, OPEN_REGULAR_ONLY);
}

// Opens `exact`, or where no file has that name, the one whose name differs
// only in letter case. `found` becomes the name opened (`exact` on failure).
File open_base_any_case(const std::string& exact, std::string& found, OpenMode how) {
  return open_any_case(exact, found, [how](const std::string& path) { return open_base_file(path, how); });
}

// Opens base file `name`, making it where nothing has that name. It is
// made exclusively: a file another program makes at the same moment is
// opened, not taken over, and a symbolic link that leads nowhere makes the
// open fail instead of making a file where it points.
File open_or_make(const std::string& name) {
  File file = open_base_file(name);
  if (file.is_open() || file.error() != ENOENT) return file;
  file = File::open(name, OpenMode::create_new);
  if (file.is_open() || file.error() != EEXIST) return file;
  return open_base_file(name);
}

}  // namespace

bool open_base_files(AreaHandle* area, uint16_t& mode) {
  SquishAreaState& state = squish_state(area);
  const std::string data_exact = state.open_path + ".sqd";
  const std::string index_exact = state.open_path + ".sqi";
  // An existing base is opened straight away; the names are looked up
  // first only where a base may have to be made.
  std::string data_name, index_name;
  bool creating = mode == AREA_OPEN_CREATE;
  if (creating || mode == AREA_OPEN_CREATE_IF_MISSING) {
    data_name = resolve_case(data_exact);
    index_name = resolve_case(index_exact);
    state.marker_path = change_marker_path(index_name);
  }
  if (mode == AREA_OPEN_CREATE_IF_MISSING) {
    creating = !is_regular_file(data_name) || creation_interrupted(area, data_name, index_name);
  }
  // A new base is made under its marker; make_new_base empties the files
  // under the lock and writes the header.
  if (creating) {
    begin_change(area);
    mode = AREA_OPEN_CREATE;
  }
  const bool read_only = mode == AREA_OPEN_READ_ONLY;
  const OpenMode how = read_only ? OpenMode::read : OpenMode::read_write;
  auto open_file = [&](const std::string& exact, std::string& name) {
    if (creating) return open_or_make(name);
    return name.empty() ? open_base_any_case(exact, name, how) : open_base_file(name, how);
  };
  state.data_file = open_file(data_exact, data_name);
  if (state.data_file.is_open()) {
    state.index_file = open_file(index_exact, index_name);
    // An index lost while a change of ours was under way is made anew,
    // empty: the repair the marker calls for rebuilds it from the frames.
    if (!read_only && !state.index_file.is_open() && state.index_file.error() == ENOENT &&
        path_exists(change_marker_path(index_name))) {
      state.index_file = File::open(index_name, OpenMode::create_new);
    }
  }
  if (!state.index_file.is_open()) {
    // A data file without its index is never replaced by a new base: its
    // messages would be lost. The open fails and both files stay as they are.
    const bool data_open = state.data_file.is_open();
    const File& failed = data_open ? state.index_file : state.data_file;
    const std::string& name = data_open ? index_name : data_name;
    msg_fail(data_open && mode == AREA_OPEN_CREATE_IF_MISSING ? ERR_BAD_FILE : ERR_NO_ENTRY, failed.error(),
             name.empty() ? (data_open ? index_exact : data_exact) : name);
    state.data_file.close();
    if (creating) end_change(area);
    return false;
  }
  state.marker_path = change_marker_path(index_name);
  state.data_name = data_name;
  state.index_name = index_name;
  state.data_identity = state.data_file.known_identity().value_or(FileIdentity{});
  state.index_identity = state.index_file.known_identity().value_or(FileIdentity{});
  state.known_data_length = 0;
  state.searched_entry.reset();
  state.header_held = false;
  return true;
}

SquishBaseHeader header_from_state(AreaHandle* area) {
  const SquishAreaState& state = squish_state(area);
  SquishBaseHeader header;
  header.base_header_length = state.base_header_length;
  header.message_count = area->message_count;
  header.high_number = area->high_number;
  header.max_messages = state.max_messages;
  header.keep_days = state.keep_days;
  header.skip_count = state.skip_count;
  header.high_water = area->high_water;
  header.next_uid = state.next_uid;
  header.base_name = state.base_path;
  header.first_frame = state.first_frame;
  header.first_free_frame = state.first_free_frame;
  header.last_free_frame = state.last_free_frame;
  header.end_of_data = state.end_of_data;
  header.last_frame = state.last_frame;
  header.frame_header_length = state.frame_header_length;
  return header;
}

void state_from_header(AreaHandle* area, const SquishBaseHeader& header) {
  SquishAreaState& state = squish_state(area);
  state.base_header_length = header.base_header_length;
  area->message_count = header.message_count;
  area->high_number = header.high_number;
  state.max_messages = header.max_messages;
  state.keep_days = header.keep_days;
  state.skip_count = header.skip_count;
  area->high_water = header.high_water;
  state.next_uid = header.next_uid;
  state.base_path = header.base_name;
  state.first_frame = header.first_frame;
  state.first_free_frame = header.first_free_frame;
  state.last_free_frame = header.last_free_frame;
  state.end_of_data = header.end_of_data;
  state.last_frame = header.last_frame;
  state.frame_header_length = header.frame_header_length;
  // A skip count that leaves nothing to delete means no limit at all.
  if (state.max_messages != 0 && state.skip_count >= state.max_messages - 1) {
    state.max_messages = 0;
    state.skip_count = 0;
  }
}

namespace {

// True when this handle changed a field that the merge takes from it.
bool header_changed(const SquishBaseHeader& mine, const SquishBaseHeader& seen) {
  return !equal_nocase(mine.base_name, seen.base_name) || mine.message_count != seen.message_count ||
         mine.high_number != seen.high_number || mine.max_messages != seen.max_messages ||
         mine.keep_days != seen.keep_days || mine.skip_count != seen.skip_count ||
         mine.high_water != seen.high_water || mine.next_uid != seen.next_uid ||
         mine.first_frame != seen.first_frame || mine.last_frame != seen.last_frame ||
         mine.first_free_frame != seen.first_free_frame ||
         mine.last_free_frame != seen.last_free_frame || mine.end_of_data != seen.end_of_data;
}

// The header on disk, read again unless it is held, as `theirs`, and with
// this handle's changes merged into it, as `result`: counts add up, and
// every other field is this handle's value where it changed one, else theirs.
int16_t merged_header(AreaHandle* area, const SquishBaseHeader& mine, SquishBaseHeader& theirs,
                      SquishBaseHeader& result) {
  SquishAreaState& state = squish_state(area);
  const SquishBaseHeader& seen = state.last_seen_header;
  theirs = seen;
  if (!state.header_held && read_base_header(area, theirs) != 0) return -1;
  result = theirs;
  if (!header_changed(mine, seen)) return 0;
  if (!equal_nocase(mine.base_name, seen.base_name)) result.base_name = mine.base_name;
  result.message_count += mine.message_count - seen.message_count;
  result.high_number += mine.high_number - seen.high_number;
  auto take_mine = [](auto& out, auto m, auto s) {
    if (m != s) out = m;
  };
  take_mine(result.max_messages, mine.max_messages, seen.max_messages);
  take_mine(result.keep_days, mine.keep_days, seen.keep_days);
  take_mine(result.skip_count, mine.skip_count, seen.skip_count);
  take_mine(result.high_water, mine.high_water, seen.high_water);
  take_mine(result.next_uid, mine.next_uid, seen.next_uid);
  take_mine(result.first_frame, mine.first_frame, seen.first_frame);
  take_mine(result.last_frame, mine.last_frame, seen.last_frame);
  take_mine(result.first_free_frame, mine.first_free_frame, seen.first_free_frame);
  take_mine(result.last_free_frame, mine.last_free_frame, seen.last_free_frame);
  take_mine(result.end_of_data, mine.end_of_data, seen.end_of_data);
  return 0;
}

int16_t merge_and_write(AreaHandle* area, const SquishBaseHeader& mine) {
  SquishAreaState& state = squish_state(area);
  SquishBaseHeader theirs, result;
  if (merged_header(area, mine, theirs, result) != 0) return -1;
  const bool changed = header_changed(mine, state.last_seen_header);
  state_from_header(area, result);
  // With nothing of this handle's to merge, the header on disk stands as it is.
  if (!changed) {
    state.last_seen_header = result;
    state.header_held = true;
    return 0;
  }
  return write_base_header(area);
}

}  // namespace

// Without the byte lock the header on disk is only read: writing back even
// an unchanged header could undo what another program wrote in between.
// A change of this handle's own reaches the file under the lock.
// The handle's side of the merge is taken once the lock is held: a repair
// made as the lock was taken leaves nothing of it pending.
int16_t sync_base_header(AreaHandle* area, bool force) {
  if (area->locked && !force) return 0;
  SquishAreaState& state = squish_state(area);
  if (state.lock_holds > 0) return merge_and_write(area, header_from_state(area));
  if (!header_changed(header_from_state(area), state.last_seen_header)) {
    SquishBaseHeader theirs;
    if (read_base_header(area, theirs) != 0) return -1;
    state_from_header(area, theirs);
    state.last_seen_header = theirs;
    return 0;
  }
  if (!wait_for_area_lock(area)) return -1;
  int16_t result = merge_and_write(area, header_from_state(area));
  release_area_lock(area);
  return result;
}

int lock_wait_ms = LOCK_WAIT_MS;

namespace {

// busy: another program holds the lock; failed: the lock cannot be asked
// for (the data file's error() tells why); unrepairable: see
// repair_if_interrupted. Only `unrepairable` sets a failure.
enum class LockTry { held, busy, failed, unrepairable };

LockTry try_area_lock(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.lock_holds > 0) {
    ++state.lock_holds;
    return LockTry::held;
  }
  if (!state.data_file.try_lock(0, 1)) {
    const int error = state.data_file.error();
    return error == EAGAIN || error == EACCES ? LockTry::busy : LockTry::failed;
  }
  ++state.lock_holds;
  if (repair_if_interrupted(area) != 0) {
    release_area_lock(area);
    return LockTry::unrepairable;
  }
  return LockTry::held;
}

}  // namespace

bool take_area_lock(AreaHandle* area) { return try_area_lock(area) == LockTry::held; }

bool wait_for_area_lock(AreaHandle* area) {
  const SquishAreaState& state = squish_state(area);
  LockWait wait(state.data_name, lock_wait_ms, LOCK_RETRY_MS);
  for (;;) {
    switch (try_area_lock(area)) {
      case LockTry::held:
        return true;
      case LockTry::unrepairable:
        return false;
      case LockTry::failed:
        return msg_failed(ERR_NO_ENTRY, state.data_file.error(), state.data_name);
      case LockTry::busy:
        if (!wait.again()) {
          msg_fail_locked(ERR_NO_ENTRY, state.data_name);
          return false;
        }
        break;
    }
  }
}

void release_area_lock(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.lock_holds == 0) return;
  if (--state.lock_holds == 0) {
    state.data_file.unlock(0, 1);
    state.header_held = false;
  }
}

int16_t refresh_base_header(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (area->locked) return 0;
  SquishBaseHeader theirs, result;
  if (merged_header(area, header_from_state(area), theirs, result) != 0) return -1;
  state_from_header(area, result);
  state.last_seen_header = theirs;
  state.header_held = true;
  return 0;
}

namespace {

// True when the names the files were opened by lead to other files now.
bool base_files_replaced(const SquishAreaState& state) {
  auto same = [](const std::string& name, const FileIdentity& open) {
    std::optional<FileIdentity> now = path_identity(name);
    return now && now->device == open.device && now->inode == open.inode;
  };
  return !same(state.data_name, state.data_identity) || !same(state.index_name, state.index_identity);
}

}  // namespace

int16_t lock_for_change(AreaHandle* area, bool& lock_taken) {
  SquishAreaState& state = squish_state(area);
  lock_taken = false;
  if (state.lock_holds == 0 && base_files_replaced(state)) {
    // Reopen first: the lock belongs to the descriptor it is taken on.
    state.data_file.close();
    state.index_file.close();
    uint16_t mode = AREA_OPEN_EXISTING;
    if (!open_base_files(area, mode)) {
      area->id = 0;  // the handle cannot be used any more
      return -1;
    }
  }
  if (!wait_for_area_lock(area)) return -1;
  lock_taken = true;
  return 0;
}

int16_t prepare_unlocked_write(AreaHandle* area, bool& lock_taken) {
  if (lock_for_change(area, lock_taken) != 0) return -1;
  if (refresh_base_header(area) != 0) {
    release_area_lock(area);
    lock_taken = false;
    return -1;
  }
  return 0;
}

AreaHandle* squish_open_area(const std::string& base, uint16_t mode, uint16_t type) {
  auto area = std::make_unique<AreaHandle>();
  area->record_length = SQUISH_HANDLE_RECORD_LENGTH;
  area->echo = (type & AREA_TYPE_ECHO) ? 1 : 0;
  auto owned_state = std::make_unique<SquishAreaState>();
  owned_state->base_path = base;
  owned_state->open_path = base;
  area->store = std::move(owned_state);
  SquishAreaState& state = squish_state(area.get());

  if (!open_base_files(area.get(), mode)) return nullptr;
  SquishBaseHeader header;
  const bool read_only = mode == AREA_OPEN_READ_ONLY;
  if (read_only && change_marker_exists(area.get())) {
    msg_fail(ERR_REPAIR_DUE);
    return nullptr;
  }
  if (mode != AREA_OPEN_CREATE) {
    if (!read_only) repair_before_reading(area.get());
    if (read_base_header(area.get(), header) != 0) return nullptr;
    if (header.frame_header_length < FRAME_HEADER_SIZE) {
      msg_fail(ERR_BAD_FILE);
      return nullptr;
    }
  }
  state.last_seen_header = header;
  header.base_name = base;
  state_from_header(area.get(), header);
  state.frame_after_current = state.first_frame;
  if (mode == AREA_OPEN_CREATE && make_new_base(area.get()) != 0) return nullptr;
  area->store_type = SQUISH_STORE_TYPE;
  area->read_only = read_only ? 1 : 0;
  area->ops = read_only ? read_only_operations(squish_ops) : squish_ops;
  area->header_length = MESSAGE_HEADER_SIZE;
  return area.release();
}

std::string squish_base_file(const std::string& base) { return resolve_case(base + ".sqd"); }

int squish_area_exists(const std::string& base) {
  return path_exists(resolve_case(base + ".sqd")) && path_exists(resolve_case(base + ".sqi")) ? 1 : 0;
}

int16_t squish_close_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  if (area->locked) squish_unlock_area(area);
  SquishAreaState& state = squish_state(area);
  // A header this handle changed reaches the file; an unchanged one is not
  // read again for a handle that goes. A read-only handle writes nothing.
  if (!area->read_only &&
      (state.lock_holds > 0 || header_changed(header_from_state(area), state.last_seen_header))) {
    sync_base_header(area, true);
  }
  if (state.open_messages != 0) return msg_fail(ERR_MESSAGES_OPEN);
  state.data_file.close();
  state.index_file.close();
  release_handle(area);
  return 0;
}

// The lock is taken before the header is read, so that nothing another
// program writes can slip in between. The index stays on file.
int16_t squish_lock_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  if (area->locked) return 0;
  if (!take_area_lock(area)) return -1;
  if (sync_base_header(area, true) != 0) {
    release_area_lock(area);
    return -1;
  }
  area->locked = 1;
  return 0;
}

// The header is written and the index flushed to disk before the lock is
// let go. When either fails, or a change made under the lock stopped
// half-way, the area is unlocked all the same, and the marker of the
// changes made under the lock stays for the repair.
int16_t squish_unlock_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  if (!area->locked) return -1;
  // After a change that stopped half-way, the header is left to the repair.
  const bool written = change_allowed(area) && sync_base_header(area, true) == 0 && flush_index(area) == 0;
  area->locked = 0;
  if (written) {
    changes_complete(area);
  } else {
    change_failed(area);
  }
  release_area_lock(area);
  return written ? 0 : -1;
}

}  // namespace tavo
