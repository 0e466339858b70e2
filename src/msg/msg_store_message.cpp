// The *.MSG store's message operations: opening, reading, writing and
// closing one message file, and the naming of a new message when it is
// closed. (Marking, deleting and taking back: msg_message_changes.cpp.)
//
// A message file is the 190-byte header, then the control lines, then the
// text, which ends with exactly one NUL in every message this store writes.
// The control lines are split off once per handle, the first time anything
// needs them, and kept in the handle; text offsets count from the end of
// those lines. Texts of any length are read and written whole.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "msgbase/control_info.h"
#include "msg/msg_store_data.h"
#include "msg/msg_stored_header.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

constexpr uint32_t FIRST_CONTROL_READ = 512;
constexpr uint32_t MAX_NEW_NUMBER_TRIES = 1000;

uint32_t clamp32(int64_t value) {
  if (value <= 0) return 0;
  return value >= static_cast<int64_t>(ALL_ONES) ? ALL_ONES - 1 : static_cast<uint32_t>(value);
}

bool measure_body(MsgMessageData& d) {
  if (d.body_size != ALL_ONES) return true;
  const int64_t size = d.file.size();
  if (size < 0) return false;
  d.body_size = clamp32(size - static_cast<int64_t>(STORED_HEADER_SIZE));
  return true;
}

// Keeps the control lines split off `bytes`, the start of the body, when
// they end within it or `whole` says the body ends there. True when kept.
bool keep_control(MsgMessageData& d, const char* bytes, size_t size, bool whole) {
  size_t text_start = 0;
  std::string control = split_control_info(std::string_view(bytes, size), text_start);
  if (text_start == size && !whole) return false;
  d.control_size = static_cast<uint32_t>(control.size() + 1);
  d.raw_control = std::move(control);
  d.control_edited = false;
  d.control_skip = static_cast<uint32_t>(text_start);
  return true;
}

// Splits the control lines off the start of the body, reading more of it
// while the lines fill all that was read. An empty body caches nothing.
bool load_control(MsgMessageData& d) {
  if (d.control_size != ALL_ONES) return true;
  if (!measure_body(d)) return false;
  if (d.body_size == 0) return true;
  std::vector<char> buffer;
  for (uint32_t want = std::min(FIRST_CONTROL_READ, d.body_size);; want = std::min(want * 4, d.body_size)) {
    buffer.resize(want);
    const long got = d.file.read_at(STORED_HEADER_SIZE, buffer.data(), want);
    if (got < 0) return false;
    if (got == 0) return true;
    if (keep_control(d, buffer.data(), static_cast<size_t>(got),
                     static_cast<uint32_t>(got) < want || want == d.body_size)) {
      return true;
    }
  }
}

// Reads the stored header into `raw`, and with it, while the handle knows
// neither the control lines nor the body's size, the first bytes of the
// body: where the control lines end in them, or the file ends, the header
// read needs no more. When the caller wants the control lines only for the
// addressing lines and those bytes show there are none, the lines are left
// unsplit and `no_address_lines` is set. False (ERR_BAD_FILE) when the
// file is shorter than a header or cannot be read.
bool read_header_and_control(MsgMessageData& d, uint8_t* raw, bool addresses_only, bool& no_address_lines) {
  no_address_lines = false;
  const bool prefetch = d.control_size == ALL_ONES && d.body_size == ALL_ONES;
  char start[STORED_HEADER_SIZE + FIRST_CONTROL_READ];
  const size_t want = prefetch ? sizeof start : STORED_HEADER_SIZE;
  // One read: a message shorter than what is asked for ends the read early.
  const long got = d.file.read_once_at(0, start, want);
  if (got < 0) return msg_failed(ERR_BAD_FILE, d.file.error(), d.file_name);
  if (got < static_cast<long>(STORED_HEADER_SIZE)) return msg_failed(ERR_BAD_FILE);
  std::memcpy(raw, start, STORED_HEADER_SIZE);
  if (!prefetch) return true;
  const std::string_view body(start + STORED_HEADER_SIZE, static_cast<size_t>(got) - STORED_HEADER_SIZE);
  const bool whole = static_cast<size_t>(got) < want;
  if (whole) d.body_size = static_cast<uint32_t>(body.size());
  if (addresses_only && !may_hold_address_lines(body, whole)) {
    no_address_lines = true;
    return true;
  }
  if (!body.empty()) keep_control(d, body.data(), body.size(), whole);
  return true;
}

// Resolves a special number against the area's list; 0 when none fits.
uint32_t resolve_number(AreaHandle* area, const MsgAreaData& data, uint32_t number) {
  const std::vector<uint32_t>& numbers = data.numbers;
  if (number == MSG_CURRENT) return area->current_number;
  if (number == MSG_PREVIOUS) {
    auto it = std::lower_bound(numbers.begin(), numbers.end(), area->current_number);
    return it == numbers.begin() ? 0 : *(it - 1);
  }
  if (number == MSG_NEXT) {
    auto it = std::upper_bound(numbers.begin(), numbers.end(), area->current_number);
    return it == numbers.end() ? 0 : *it;
  }
  return number;
}

bool listed(const MsgAreaData& data, uint32_t number) {
  return std::binary_search(data.numbers.begin(), data.numbers.end(), number);
}

void insert_number(AreaHandle* area, MsgAreaData& data, uint32_t number) {
  auto it = std::lower_bound(data.numbers.begin(), data.numbers.end(), number);
  if (it == data.numbers.end() || *it != number) data.numbers.insert(it, number);
  area->message_count = static_cast<uint32_t>(data.numbers.size());
}

uint32_t first_new_number(const AreaHandle* area) {
  if (area->high_number >= MSG_NEXT - 1) return 0;
  const uint32_t number = area->high_number + 1;
  return (area->echo && number == 1) ? 2 : number;
}

// A new message is written under a temporary name and numbered at close
// (place_new_message); only an area whose numbers are used up refuses one.
bool create_new_message(AreaHandle* area, MsgAreaData& data, std::string& temp_path, File& file) {
  if (first_new_number(area) == 0) return msg_failed(ERR_BAD_FILE);
  temp_path = data.path + new_message_temp_name();
  file = File::open(temp_path, OpenMode::create_new, OPEN_NO_FOLLOW);
  return file.is_open() || msg_failed(ERR_BAD_FILE, file.error(), temp_path);
}

// A message opened for writing is locked against a second run of this
// program (see msg_store_data.h), and checked after the lock to be still
// under its name: a run that had it locked may have deleted it meanwhile.
bool hold_for_writing(File& file, const std::string& path) {
  if (!file.try_lock(0, 1) && (file.error() == EAGAIN || file.error() == EACCES)) {
    msg_fail_locked(ERR_MESSAGE_CHANGED, path);
    return false;
  }
  const std::optional<FileIdentity> named = link_identity(path);
  const std::optional<FileIdentity>& opened = file.identity_at_open();
  return (named && opened && named->device == opened->device && named->inode == opened->inode) ||
         msg_failed(ERR_NO_ENTRY);
}

constexpr unsigned MESSAGE_FILE_ONLY = OPEN_NO_FOLLOW | OPEN_REGULAR_ONLY;

bool open_message_file(const MsgAreaData& data, uint16_t mode, uint32_t number, File& file, std::string& path) {
  path = msg_file_path(data, number);
  if (mode == MSG_OPEN_CREATE) {
    // A given number is written in place, whatever letter case its file has.
    if (!path_exists(path)) path = msg_existing_file(data, number).value_or(path);
    const EntryType kind = entry_type(path);
    if (kind == EntryType::missing || kind == EntryType::regular) {
      file = File::open(path, OpenMode::create_truncate, MESSAGE_FILE_ONLY);
    }
    return file.is_open() || msg_failed(ERR_BAD_FILE, file.error(), path);
  }
  // The number is listed: the directory read found a regular file under
  // it. A read does without the second look at the type (a stat for every
  // message a scan reads): a link is refused by the open, and a pipe put
  // there since fails the first read. An open for writing looks.
  const bool reading = mode == MSG_OPEN_READ;
  file = File::open(path, reading ? OpenMode::read : OpenMode::read_write,
                    reading ? OPEN_NO_FOLLOW : MESSAGE_FILE_ONLY);
  if (!file.is_open()) return msg_failed(ERR_NO_ENTRY, file.error(), path);
  return reading || hold_for_writing(file, path);
}

MessageHandle* open_message_unguarded(AreaHandle* area, uint16_t mode, uint32_t requested) {
  MsgAreaData& data = msg_area_data(area);
  uint32_t number = resolve_number(area, data, requested);
  if (number == 0 && requested != 0) {
    msg_fail(ERR_NO_ENTRY);
    return nullptr;
  }
  // A step back or forward moves the current message even when its file
  // turns out to be gone, so that the next step goes past it.
  if (requested == MSG_PREVIOUS || requested == MSG_NEXT) area->current_number = number;
  if (mode != MSG_OPEN_CREATE && !listed(data, number)) {
    msg_fail(ERR_NO_ENTRY);
    return nullptr;
  }
  auto store = std::make_unique<MsgMessageData>();
  if (mode == MSG_OPEN_CREATE && number == 0) {
    if (!create_new_message(area, data, store->temp_path, store->file)) return nullptr;
    store->file_name = store->temp_path;
  } else if (!open_message_file(data, mode, number, store->file, store->file_name)) {
    return nullptr;
  } else {
    area->current_number = number;
  }

  auto message = std::make_unique<MessageHandle>();
  store->number = number;
  if (const std::optional<FileIdentity>& opened = store->file.identity_at_open()) {
    store->expected_size = opened->size;
  }
  if (mode == MSG_OPEN_CREATE) {
    store->created = true;
    store->body_size = 0;
    if (number != 0) insert_number(area, data, number);
  }
  message->area = area;
  message->id = MESSAGE_HANDLE_ID;
  message->store = std::move(store);
  ++data.open_messages;
  last_msg_error = ERR_NONE;
  return message.release();
}

int16_t write_all(File& file, const std::string& name, uint64_t offset, const void* bytes, size_t size) {
  if (size == 0 || file.write_at(offset, bytes, size) == static_cast<long>(size)) return 0;
  return msg_write_failed(ERR_NO_DISK_SPACE, file, name);
}

// Collects the pieces of one write in file order and writes each run of
// pieces that follow one another in the file with one write.
class PieceWriter {
 public:
  PieceWriter(File& file, const std::string& name) : file_(file), name_(name) {}

  void add(uint64_t offset, const void* bytes, size_t size) {
    if (size == 0) return;
    if (!run_.empty() && offset != run_at_ + run_.size()) pending_ = flush();
    if (run_.empty()) run_at_ = offset;
    run_.append(static_cast<const char*>(bytes), size);
    end_ = std::max(end_, offset + size);
  }

  // Where the last byte of all that was added ends.
  uint64_t end() const { return end_; }

  // Writes what is collected; 0, or -1 (ERR_NO_DISK_SPACE) when this or an
  // earlier run fell short.
  int16_t flush() {
    if (pending_ != 0) return pending_;
    const int16_t result = write_all(file_, name_, run_at_, run_.data(), run_.size());
    run_.clear();
    pending_ = result;
    return result;
  }

 private:
  File& file_;
  const std::string& name_;
  uint64_t run_at_ = 0;
  uint64_t end_ = 0;
  std::string run_;
  int16_t pending_ = 0;
};

// A new message gets its number: the first one above the highest known
// that no file in the directory has in any letter case. The rename never
// replaces a file, so a message another program added meanwhile is never
// overwritten; when the first number is taken, the directory is read again
// and the next free number taken. False (ERR_BAD_FILE) when it gets none:
// the file is removed.
bool place_new_message(AreaHandle* area, MsgMessageData& d) {
  MsgAreaData& data = msg_area_data(area);
  uint32_t number = first_new_number(area);
  bool reread = false;
  int error = 0;  // why the last step failed; EEXIST: the number was taken
  for (uint32_t tries = 0; number != 0 && tries < MAX_NEW_NUMBER_TRIES; ++tries) {
    if (msg_number_taken(data, number)) {
      if (!reread) {
        reread = true;
        if (!scan_msg_directory(area)) {
          error = last_msg_cause().error;
          break;
        }
        number = first_new_number(area);
      } else {
        number = number_after(number);
      }
      continue;
    }
    if (rename_no_replace(d.temp_path, msg_file_path(data, number))) {
      d.number = number;
      d.temp_path.clear();
      area->high_number = std::max(area->high_number, number);
      area->current_number = number;
      insert_number(area, data, number);
      return true;
    }
    error = errno;
    if (error != EEXIST) break;
    number = number_after(number);
  }
  remove_file(d.temp_path);
  return msg_failed(ERR_BAD_FILE, error == EEXIST ? 0 : error, d.temp_path);
}

// The text of an existing message goes where it is given, or with
// `append` behind the end of the file (which other programs may have
// written). The size to expect grows with what was written.
int16_t write_text(MsgMessageData& d, PieceWriter& out, bool append, uint64_t at, const char* text,
                   uint32_t length) {
  if (append) {
    if (out.flush() != 0) return -1;
    const int64_t end = d.file.size();
    if (end < 0) return msg_fail(ERR_NO_DISK_SPACE, d.file.error(), d.file_name);
    at = static_cast<uint64_t>(end);
  }
  out.add(at, text, length);
  if (out.flush() != 0) return -1;
  if (d.expected_size) d.expected_size = std::max(*d.expected_size, out.end());
  return 0;
}

// The text of a message this handle created ends with exactly one NUL,
// whatever NULs the text given ends with, and has one added when it ends
// with none. The NULs at the end of each text given are held back and
// written only when more text follows them (a write past the end of the
// file reads back as zeros in between); one NUL stands behind the last
// byte written. The file holds only what this handle wrote, so appended
// text goes on where that ends.
int16_t write_new_text(MsgMessageData& d, PieceWriter& out, bool append, uint64_t at, const char* text,
                       uint32_t length) {
  uint32_t kept = length;
  while (kept > 0 && text[kept - 1] == '\0') --kept;
  uint64_t end = d.written_end;
  uint64_t held = d.held_nuls;
  if (length != 0) {
    const uint64_t text_at = append ? d.written_end + d.held_nuls : at;
    out.add(text_at, text, kept);
    end = kept != 0 ? text_at + kept : (append ? d.written_end : at);
    held = (kept == 0 && append ? d.held_nuls : 0) + (length - kept);
  }
  end = std::max(end, out.end());
  // Every write that moves the end puts a NUL there; one that does not
  // leaves the NUL an earlier write put.
  static const char nul = '\0';
  if (end != 0 && end != d.written_end) out.add(end, &nul, 1);
  if (out.flush() != 0) return -1;
  d.written_end = end;
  d.held_nuls = held;
  return 0;
}

}  // namespace

MessageHandle* msg_open_message(AreaHandle* area, uint16_t mode, uint32_t number) {
  if (!validate_area(area)) return nullptr;
  if (area->read_only && mode != MSG_OPEN_READ) {
    last_msg_error = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  try {
    return open_message_unguarded(area, mode, number);
  } catch (const std::bad_alloc&) {
    msg_fail(ERR_NO_MEMORY);
    return nullptr;
  }
}

void release_message(MessageHandle* message) {
  MsgAreaData& data = msg_area_data(message->area);
  if (data.open_messages > 0) --data.open_messages;
  message->id = 0;
  delete message;
}

int16_t msg_close_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  MsgMessageData& d = msg_message_data(message);
  // A new message is on the disk before it gets its name, and the name
  // before the caller goes on (a MOVE deletes the source next): a power
  // cut leaves either no message or the whole one.
  const bool kept = d.temp_path.empty() || d.file.flush_to_disk();
  const int flush_error = kept ? 0 : d.file.error();
  d.file.close();
  bool placed = d.temp_path.empty();
  if (!placed && !kept) {
    remove_file(d.temp_path);
    msg_fail(ERR_NO_DISK_SPACE, flush_error, d.temp_path);
  } else if (!placed) {
    const std::string& directory = msg_area_data(message->area).path;
    placed = place_new_message(message->area, d) &&
             (flush_directory(directory) || msg_failed(ERR_BAD_FILE, errno, directory));
  }
  release_message(message);
  if (!placed) return -1;
  last_msg_error = ERR_NONE;
  return 0;
}

int32_t msg_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset,
                         uint32_t text_length, char* text, uint32_t control_length, char* control) {
  if (!validate_message(message)) return -1;
  MsgMessageData& d = msg_message_data(message);
  if (text == nullptr || text_length == 0) text = nullptr;
  if (control == nullptr || control_length == 0) control = nullptr;
  try {
    bool no_address_lines = false;
    if (header != nullptr) {
      d.header_seen = read_header_and_control(d, d.seen_header, text == nullptr && control == nullptr,
                                              no_address_lines);
      if (!d.header_seen) return -1;
      stored_to_header(d.seen_header, *header);
      strip_control_chars(header->from_name);
      strip_control_chars(header->to_name);
      strip_control_chars(header->subject);
    }
    // It fails only where the file cannot be measured or read.
    if (!no_address_lines && !load_control(d)) return msg_fail(ERR_BAD_FILE, d.file.error(), d.file_name);
    int32_t delivered = 0;
    if (text != nullptr) {
      const size_t want = std::min<uint32_t>(text_length, 0x7FFFFFFF);
      const long got = d.file.read_at(uint64_t{STORED_HEADER_SIZE} + d.control_skip + offset, text, want);
      if (got < 0) return msg_fail(ERR_BAD_FILE, d.file.error(), d.file_name);
      delivered = static_cast<int32_t>(got);
      d.position = offset + static_cast<uint32_t>(got);
    }
    if (header != nullptr && d.control_size != ALL_ONES) {
      // Each header read starts again from the lines as stored, so reading
      // the header twice gives the same zones and points.
      d.control_edited = has_address_kludges(d.raw_control);
      if (d.control_edited) {
        d.control = d.raw_control;
        read_address_kludges(d.control, header->origin, header->destination);
      }
    }
    if (control != nullptr) {
      const std::string& lines = current_control(d);
      const size_t n = std::min<size_t>(lines.size(), control_length - 1);
      std::memcpy(control, lines.data(), n);
      control[n] = '\0';
    }
    last_msg_error = ERR_NONE;
    return delivered;
  } catch (const std::bad_alloc&) {
    return msg_fail(ERR_NO_MEMORY);
  }
}

int16_t msg_write_message(MessageHandle* message, uint16_t append, const MessageHeader* header,
                          const char* text, uint32_t text_length, uint32_t /*total_length*/,
                          uint32_t control_length, const char* control) {
  if (!validate_message(message)) return -1;
  MsgMessageData& d = msg_message_data(message);
  std::string_view control_info;
  if (control != nullptr && control_length != 0) {
    control_info = std::string_view(control, strnlen(control, control_length));
  }
  if (text == nullptr) text_length = 0;
  try {
    // The pieces go where they always went; those that follow one another
    // in the file are written together.
    PieceWriter out(d.file, d.file_name);
    uint8_t raw[STORED_HEADER_SIZE];
    std::string kludges;
    if (header != nullptr) {
      // The addressing lines go behind the header only into a message this
      // handle created; an existing message keeps the lines its body holds.
      if (!d.created) load_control(d);
      header_to_stored(*header, raw);
      out.add(0, raw, sizeof raw);
      if (!append && d.created && d.control_size == ALL_ONES && d.kludge_length == 0) {
        // Each of INTL, FMPT and TOPT once: the control information's own
        // line where it has one, else the one the header needs.
        kludges = address_kludge_lines(control_info, *header);
        out.add(STORED_HEADER_SIZE, kludges.data(), kludges.size());
      }
    }
    uint64_t at = uint64_t{STORED_HEADER_SIZE} + std::max<size_t>(d.kludge_length, kludges.size());
    std::string lines;
    if (!control_info.empty()) {
      lines = join_control_info(control_info);
      out.add(at, lines.data(), lines.size());
      at += lines.size();
    }
    const int16_t written = d.created ? write_new_text(d, out, append != 0, at, text, text_length)
                                      : write_text(d, out, append != 0, at, text, text_length);
    if (written != 0) return -1;
    if (!kludges.empty()) d.kludge_length = static_cast<uint32_t>(kludges.size());
    if (header != nullptr) {
      std::memcpy(d.seen_header, raw, sizeof raw);
      d.header_seen = true;
    }
    d.body_size = ALL_ONES;  // measured again when asked
    last_msg_error = ERR_NONE;
    return 0;
  } catch (const std::bad_alloc&) {
    return msg_fail(ERR_NO_MEMORY);
  }
}

int16_t msg_set_position(MessageHandle* message, uint32_t position) {
  if (!validate_message(message)) return 0;
  msg_message_data(message).position = position;
  last_msg_error = ERR_NONE;
  return 0;
}

uint32_t msg_get_position(MessageHandle* message) {
  if (!validate_message(message)) return ALL_ONES;
  last_msg_error = ERR_NONE;
  return msg_message_data(message).position;
}

uint32_t msg_text_length(MessageHandle* message) {
  if (message == nullptr || message->id != MESSAGE_HANDLE_ID) return 0;
  MsgMessageData& d = msg_message_data(message);
  if (!measure_body(d) || !load_control(d)) return 0;
  return d.body_size > d.control_skip ? d.body_size - d.control_skip : 0;
}

uint32_t msg_control_length(MessageHandle* message) {
  if (message == nullptr || message->id != MESSAGE_HANDLE_ID) return 0;
  MsgMessageData& d = msg_message_data(message);
  if (!load_control(d)) return 0;
  return d.control_size == ALL_ONES ? 1 : d.control_size;
}

}  // namespace tavo
