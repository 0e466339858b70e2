// Opening, creating and closing JAM bases; the byte lock; the index
// records, the fixed header's counts and the reading of a stored message.
//
// A base is four files named by the base path and an extension: .jhr
// (headers), .jdt (texts), .jdx (index) and .jlr (lastread records), each
// found regardless of letter case when the exact name does not exist. The
// .jlr is only ever created empty, never written: it belongs to the
// readers' users. A read-only open (AREA_OPEN_READ_ONLY) opens the three
// files for reading and creates nothing, not even the .jlr. A new base is made so that a crash leaves no half base:
// the .jdt, .jdx and .jlr first, each created exclusively (never through a
// dangling symbolic link), then the .jhr, written whole under another name
// and put in place only while nothing has its name. Until then the base
// does not exist for anybody.
#include "jam/jam_store.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "jam/jam_state.h"
#include "msgbase/lock_wait.h"
#include "platform/filesystem.h"

namespace tavo {

int jam_lock_wait_ms = JAM_LOCK_WAIT_MS;

namespace {

constexpr uint16_t JAM_STORE_TYPE = AREA_TYPE_JAM;
// Bytes of a header read with its fixed part, so that most headers need one read.
constexpr size_t HEADER_WINDOW = 4096;

int16_t jam_close_area(AreaHandle* area);
int16_t jam_lock_area(AreaHandle* area);
int16_t jam_unlock_area(AreaHandle* area);
uint32_t jam_number_to_uid(AreaHandle* area, uint32_t number);
uint32_t jam_get_high_water(AreaHandle* area);
int16_t jam_set_high_water(AreaHandle* area, uint32_t number);

const AreaOps jam_ops = {
    .close_area = jam_close_area,
    .open_message = jam_open_message,
    .close_message = jam_close_message,
    .read_message = jam_read_message,
    .write_message = jam_write_message,
    .kill_message = jam_kill_message,
    .write_attributes = jam_write_attributes,
    .kill_open_message = jam_kill_open_message,
    .discard_message = jam_discard_message,
    .lock_area = jam_lock_area,
    .unlock_area = jam_unlock_area,
    .set_position = jam_set_position,
    .get_position = jam_get_position,
    .number_to_uid = jam_number_to_uid,
    .uid_to_number = jam_uid_to_number,
    .get_high_water = jam_get_high_water,
    .set_high_water = jam_set_high_water,
    .text_length = jam_text_length,
    .control_length = jam_control_length,
};

// The name on disk of base + extension: the exact one, or one that differs
// only in letter case. `type` tells what it is.
std::string find_file(const std::string& base, const char* extension, EntryType& type) {
  std::string found;
  type = find_entry(base + extension, found);
  return found;
}

// Opens one base file for reading and writing, or for reading where it may
// not be written (a read-only base can still be read) or the area is
// opened read-only. Only a regular file is opened.
File open_base_file(const std::string& name, bool read_only) {
  if (read_only) return File::open(name, OpenMode::read, OPEN_REGULAR_ONLY);
  File file = File::open(name, OpenMode::read_write, OPEN_REGULAR_ONLY);
  if (!file.is_open() && (file.error() == EACCES || file.error() == EROFS || file.error() == EPERM)) {
    file = File::open(name, OpenMode::read, OPEN_REGULAR_ONLY);
  }
  return file;
}

// Opens base + extension (open_base_file) by its exact name or, where
// nothing has that name, by the one in another letter case the run's
// listing of the directory has; `name` becomes the name opened.
File open_base_any_case(const std::string& base, const char* extension, bool read_only, std::string& name) {
  return open_any_case(base + extension, name,
                       [read_only](const std::string& path) { return open_base_file(path, read_only); });
}

// Opens the header, text and index files. False with ERR_NO_ENTRY when
// there is no header file, ERR_BAD_FILE when a file is not a regular file
// or cannot be opened.
bool open_files(JamAreaState& state) {
  state.header_file = open_base_any_case(state.base, ".jhr", state.read_only, state.header_name);
  if (!state.header_file.is_open() && state.header_file.error() == ENOENT) return msg_failed(ERR_NO_ENTRY);
  state.text_file = open_base_any_case(state.base, ".jdt", state.read_only, state.text_name);
  state.index_file = open_base_any_case(state.base, ".jdx", state.read_only, state.index_name);
  ++state.generation;
  for (const auto& [file, name] : {std::pair{&state.header_file, &state.header_name},
                                   {&state.text_file, &state.text_name}, {&state.index_file, &state.index_name}}) {
    if (!file->is_open()) return msg_failed(ERR_BAD_FILE, file->error(), *name);
  }
  return true;
}

// True when one of the names now leads to another file than the one open.
bool files_replaced(JamAreaState& state) {
  const std::pair<const std::string*, File*> files[] = {
      {&state.header_name, &state.header_file}, {&state.text_name, &state.text_file}, {&state.index_name, &state.index_file}};
  for (const auto& [name, file] : files) {
    std::optional<FileIdentity> on_disk = path_identity(*name);
    std::optional<FileIdentity> open = file->known_identity();
    if (!on_disk || !open || on_disk->device != open->device || on_disk->inode != open->inode) return true;
  }
  return false;
}

// Creates an empty base file exclusively, or keeps an empty one a creation
// cut off earlier left. A file with contents belongs to somebody: the base
// is not made over it.
bool make_empty_file(const std::string& base, const char* extension) {
  EntryType type;
  const std::string found = find_file(base, extension, type);
  if (type == EntryType::regular) {
    std::optional<FileIdentity> identity = path_identity(found);
    return (identity && identity->size == 0) || msg_failed(ERR_BAD_FILE);
  }
  if (type != EntryType::missing) return msg_failed(ERR_BAD_FILE);
  File file = File::open(base + extension, OpenMode::create_new, OPEN_NO_FOLLOW);
  if (file.is_open()) return true;
  return msg_failed(file.error() == ENOENT ? ERR_NO_ENTRY : ERR_BAD_FILE, file.error(), base + extension);
}

// Writes the fixed header of a new base under a name of its own, then
// gives it the header file's name while nothing has that name. True also
// when another program made the header file in between.
bool make_header_file(const std::string& base) {
  const std::string header_name = base + ".jhr";
  const std::string new_name = header_name + ".new";
  remove_file(new_name);  // left by a creation cut off earlier
  File file = File::open(new_name, OpenMode::create_new, OPEN_NO_FOLLOW);
  if (!file.is_open()) return msg_failed(ERR_BAD_FILE, file.error(), new_name);
  JamBaseHeader header;
  header.date_created = jam_date_now();
  uint8_t bytes[JAM_BASE_HEADER_SIZE];
  encode_base_header(header, bytes);
  const bool written = file.write(bytes, sizeof bytes) == static_cast<long>(sizeof bytes) && file.flush_to_disk();
  const int write_error = written ? 0 : (file.error() != 0 ? file.error() : ENOSPC);
  file.close();
  if (written && (rename_no_replace(new_name, header_name) || errno == EEXIST)) {
    remove_file(new_name);
    return true;
  }
  const int error = written ? errno : write_error;
  remove_file(new_name);
  return msg_failed(written ? ERR_BAD_FILE : ERR_NO_DISK_SPACE, error, written ? header_name : new_name);
}

bool make_base(const std::string& base) {
  return make_empty_file(base, ".jdt") && make_empty_file(base, ".jdx") && make_empty_file(base, ".jlr") &&
         make_header_file(base);
}

// A base we write into gets the empty .jlr readers need, when it has none.
void ensure_lastread_file(const std::string& base) {
  EntryType type;
  find_file(base, ".jlr", type);
  if (type == EntryType::missing) File::open(base + ".jlr", OpenMode::create_new, OPEN_NO_FOLLOW);
}

void release_handle(AreaHandle* area) {
  area->id = 0;
  std::unique_ptr<AreaHandle> owned(area);
}

int16_t jam_close_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  JamAreaState& state = jam_state(area);
  if (state.open_messages != 0) return msg_fail(ERR_MESSAGES_OPEN);
  if (area->locked) jam_unlock_area(area);
  release_handle(area);
  return 0;
}

int16_t jam_lock_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  if (area->locked) return 0;
  if (!hold_lock(area)) return -1;
  area->locked = 1;
  return 0;
}

int16_t jam_unlock_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  if (!area->locked) return -1;
  area->locked = 0;
  release_lock(area);
  return 0;
}

uint32_t jam_number_to_uid(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return 0xFFFFFFFFu;
  return number;
}

// JAM keeps no high-water mark in the base.
uint32_t jam_get_high_water(AreaHandle* area) {
  if (!validate_area(area)) return 0;
  return 0;
}

int16_t jam_set_high_water(AreaHandle* area, uint32_t) { return validate_area(area) ? 0 : -1; }

}  // namespace

bool refresh_area(AreaHandle* area) {
  JamAreaState& state = jam_state(area);
  uint8_t bytes[JAM_BASE_HEADER_SIZE];
  JamBaseHeader header;
  const long got = state.header_file.read_at(0, bytes, sizeof bytes);
  if (got != static_cast<long>(sizeof bytes)) {
    msg_read_failed(ERR_BAD_FILE, got, state.header_file, state.header_name);
    return false;
  }
  if (!decode_base_header(bytes, header)) return msg_failed(ERR_BAD_FILE);
  // Message numbers start at 1: a base number of 0 would give a message 0.
  if (header.base_msg_num == 0) header.base_msg_num = 1;
  const int64_t index_length = state.index_file.size();
  if (index_length < 0) return msg_failed(ERR_BAD_FILE, state.index_file.error(), state.index_name);
  uint64_t slots = static_cast<uint64_t>(index_length) / JAM_INDEX_RECORD_SIZE;
  // The highest number must stay below the special numbers.
  const uint64_t room = uint64_t{MSG_NEXT} - header.base_msg_num;
  if (slots > room) slots = room;
  state.base_header = header;
  state.slots = static_cast<uint32_t>(slots);
  area->message_count = state.slots;
  area->high_number = header.base_msg_num + state.slots - 1;
  return true;
}

namespace {

// Byte 0 of the header file, waited for while another program holds it.
bool wait_for_header_lock(JamAreaState& state) {
  LockWait wait(state.header_name, jam_lock_wait_ms, JAM_LOCK_RETRY_MS);
  while (!state.header_file.try_lock(0, 1)) {
    const int error = state.header_file.error();
    if (error != EAGAIN && error != EACCES) return msg_failed(ERR_BAD_FILE, error, state.header_name);
    if (!wait.again()) {
      msg_fail_locked(ERR_NO_ENTRY, state.header_name);
      return false;
    }
  }
  return true;
}

}  // namespace

bool hold_lock(AreaHandle* area) {
  JamAreaState& state = jam_state(area);
  if (state.lock_holds > 0) {
    ++state.lock_holds;
    return true;
  }
  // A file replaced between the look and the lock is looked at again.
  for (int tries = 0; tries < 3; ++tries) {
    if (files_replaced(state) && !open_files(state)) return false;
    if (!wait_for_header_lock(state)) return false;
    if (!files_replaced(state)) {
      ++state.lock_holds;
      if (refresh_area(area)) return true;
      release_lock(area);
      return false;
    }
    state.header_file.unlock(0, 1);
  }
  return msg_failed(ERR_BAD_FILE);
}

bool follow_replaced_files(AreaHandle* area) {
  JamAreaState& state = jam_state(area);
  return state.lock_holds > 0 || !files_replaced(state) || (open_files(state) && refresh_area(area));
}

void release_lock(AreaHandle* area) {
  JamAreaState& state = jam_state(area);
  if (state.lock_holds == 0) return;
  if (--state.lock_holds == 0) state.header_file.unlock(0, 1);
}

bool read_index_record(AreaHandle* area, uint32_t slot, JamIndexRecord& record) {
  uint8_t bytes[JAM_INDEX_RECORD_SIZE];
  if (jam_state(area).index_file.read_at(uint64_t{slot} * JAM_INDEX_RECORD_SIZE, bytes, sizeof bytes) !=
      static_cast<long>(sizeof bytes)) {
    return false;
  }
  record = decode_index_record(bytes);
  return true;
}

bool count_change(AreaHandle* area, int change) {
  File& file = jam_state(area).header_file;
  constexpr size_t COUNTS = jam_base_offset::active_msgs + 4 - jam_base_offset::mod_counter;
  uint8_t counts[COUNTS];
  const long got = file.read_at(jam_base_offset::mod_counter, counts, COUNTS);
  if (got != static_cast<long>(COUNTS)) {
    msg_read_failed(ERR_BAD_FILE, got, file, jam_state(area).header_name);
    return false;
  }
  uint8_t* mod_counter = counts;
  uint8_t* active = counts + (jam_base_offset::active_msgs - jam_base_offset::mod_counter);
  put_u32(mod_counter, get_u32(mod_counter) + 1);  // wraps to 0 after all ones
  const uint32_t messages = get_u32(active);
  put_u32(active, change < 0 && messages == 0 ? 0 : messages + static_cast<uint32_t>(change));
  if (file.write_at(jam_base_offset::mod_counter, counts, COUNTS) != static_cast<long>(COUNTS)) {
    msg_write_failed(ERR_NO_DISK_SPACE, file, jam_state(area).header_name);
    return false;
  }
  return true;
}

int16_t read_stored_message(AreaHandle* area, uint32_t slot, StoredMessage& message) {
  JamAreaState& state = jam_state(area);
  uint8_t records[2 * JAM_INDEX_RECORD_SIZE];
  const long got = state.index_file.read_at(uint64_t{slot} * JAM_INDEX_RECORD_SIZE, records, sizeof records);
  if (got < static_cast<long>(JAM_INDEX_RECORD_SIZE)) {
    return msg_read_failed(ERR_NO_ENTRY, got, state.index_file, state.index_name);
  }
  const JamIndexRecord record = decode_index_record(records);
  if (record.empty()) return msg_fail(ERR_NO_ENTRY);
  const uint32_t next = got == sizeof records ? decode_index_record(records + JAM_INDEX_RECORD_SIZE).header_offset
                                              : JAM_NONE;
  const int64_t file_length = state.header_file.size();
  const uint64_t offset = record.header_offset;
  if (file_length < 0) return msg_read_failed(ERR_BAD_FILE, -1, state.header_file, state.header_name);
  if (offset < JAM_BASE_HEADER_SIZE || offset + JAM_MESSAGE_HEADER_SIZE > static_cast<uint64_t>(file_length)) {
    return msg_fail(ERR_BAD_FILE);
  }
  const uint64_t available = static_cast<uint64_t>(file_length) - offset;
  std::vector<uint8_t> window(std::min<uint64_t>(available, JAM_MESSAGE_HEADER_SIZE + HEADER_WINDOW));
  const long window_got = state.header_file.read_at(offset, window.data(), window.size());
  if (window_got != static_cast<long>(window.size())) {
    return msg_read_failed(ERR_BAD_FILE, window_got, state.header_file, state.header_name);
  }
  message.slot = slot;
  message.header_offset = record.header_offset;
  if (!decode_message_header(window.data(), message.header) || (message.header.attribute & jam_attr::DELETED)) {
    return msg_fail(ERR_NO_ENTRY);
  }
  // Where the subfields may end at most.
  uint64_t bound = static_cast<uint64_t>(file_length);
  if (next != JAM_NONE && next >= offset + JAM_MESSAGE_HEADER_SIZE && next < bound) bound = next;
  bound = std::min<uint64_t>(bound, offset + JAM_MESSAGE_HEADER_SIZE + MAX_SUBFIELD_BYTES);
  const uint64_t claimed_end = offset + JAM_MESSAGE_HEADER_SIZE + message.header.subfield_len;
  const uint64_t end = std::min(claimed_end, bound);
  message.damaged = end < claimed_end;
  const size_t length = static_cast<size_t>(end - offset - JAM_MESSAGE_HEADER_SIZE);
  if (JAM_MESSAGE_HEADER_SIZE + length <= window.size()) {
    message.subfields.assign(window.begin() + JAM_MESSAGE_HEADER_SIZE,
                             window.begin() + static_cast<long>(JAM_MESSAGE_HEADER_SIZE + length));
    return 0;
  }
  message.subfields.resize(length);
  const long subfields_got = state.header_file.read_at(offset + JAM_MESSAGE_HEADER_SIZE, message.subfields.data(), length);
  if (subfields_got != static_cast<long>(length)) {
    return msg_read_failed(ERR_BAD_FILE, subfields_got, state.header_file, state.header_name);
  }
  return 0;
}

std::string stored_sender(const StoredMessage& message) {
  std::string sender;
  bool found = false;
  walk_subfields(message.subfields.data(), message.subfields.size(), [&](uint16_t id, std::string_view data) {
    if (id == jam_subfield::SENDERNAME && !found) {
      sender.assign(data);
      found = true;
    }
  });
  return sender;
}

bool still_in_place(AreaHandle* area, const JamMessageState& state, StoredMessage& now) {
  return read_stored_message(area, state.slot, now) == 0 && now.header_offset == state.header_offset &&
         now.header.msgid_crc == state.stored.msgid_crc && now.header.date_written == state.stored.date_written &&
         stored_sender(now) == state.view.sender;
}

AreaHandle* jam_open_area(const std::string& base, uint16_t mode, uint16_t type) {
  const bool creating = mode == AREA_OPEN_CREATE || mode == AREA_OPEN_CREATE_IF_MISSING;
  const bool read_only = mode == AREA_OPEN_READ_ONLY;
  if (creating && !jam_area_exists(base) && !make_base(base)) return nullptr;
  if (creating) ensure_lastread_file(base);
  auto area = std::make_unique<AreaHandle>();
  auto state = std::make_unique<JamAreaState>();
  state->base = base;
  state->read_only = read_only;
  area->store = std::move(state);
  area->echo = (type & AREA_TYPE_ECHO) ? 1 : 0;
  if (!open_files(jam_state(area.get())) || !refresh_area(area.get())) return nullptr;
  area->record_length = sizeof(AreaHandle);
  area->store_type = JAM_STORE_TYPE;
  area->header_length = MESSAGE_HEADER_SIZE;
  area->read_only = read_only ? 1 : 0;
  area->ops = read_only ? read_only_operations(jam_ops) : jam_ops;
  return area.release();
}

std::string jam_base_file(const std::string& base) { return resolve_case(base + ".jhr"); }

int jam_area_exists(const std::string& base) {
  EntryType type;
  find_file(base, ".jhr", type);
  return type == EntryType::missing ? 0 : 1;
}

}  // namespace tavo
