// Opening, reading, writing and deleting Squish messages.
//
// A new message exists in the base from the end of its first write: frame
// linked into the message chain, index entry written, counts raised.
// Appends only add text inside the frame that the first write sized by the
// declared total length; close_message writes the frame's last byte (a
// zero) unless the frame lies in space the first write added to the file,
// which reads as zeros. A new frame at the end of the data file has its
// whole space taken by the first write, so a full disk fails that write and
// never a later append or the close (which would leave the file shorter
// than the base says). An opened message keeps the first bytes of its
// frame, read with the frame header, so that a short one is read once. A
// first write that fails part-way is taken back whole (the data file bytes
// it changed, the state, the index entry), so the base is as before.
//
// Every change of the base is made under the byte lock; first writes and
// deletions also under the change marker, so that one cut off half-way is
// repaired by the next taker of the lock (squish_repair.h). A replacement
// writes its new frame whole before its index entry names it, and an
// unlocked deletion writes the index last.
#include "squish/squish_message.h"

#include <algorithm>
#include <cstring>

#include "squish/name_hash.h"
#include "squish/squish_index.h"
#include "squish/squish_repair.h"

namespace tavo {

namespace {

uint32_t contents_offset(AreaHandle* area, uint32_t frame) {
  return frame + squish_state(area).frame_header_length;
}

// Names shown to users never carry control characters.
void strip_controls(std::string& text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
}

uint32_t stored_name_hash(const MessageHeader& header) {
  uint32_t hash = squish_hash(std::string_view(header.to_name).substr(0, TO_NAME_SIZE - 1));
  return (header.attributes & ATTR_RECEIVED) ? hash | INDEX_RECEIVED_BIT : hash;
}

void navigation_before_first(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  state.frame_after_current = state.first_frame;
  state.frame_before_current = 0;
  state.current_frame = 0;
  area->current_number = 0;
}

MessageHandle* make_message_handle(AreaHandle* area, uint32_t number) {
  auto message = std::make_unique<MessageHandle>();
  message->area = area;
  auto store = std::make_unique<SquishMessageState>();
  store->message_number = number;
  message->store = std::move(store);
  return message.release();
}

MessageHandle* open_stored_message(AreaHandle* area, uint32_t number) {
  SquishAreaState& state = squish_state(area);
  const uint32_t old = state.current_frame;
  if (number == MSG_CURRENT && (old == 0 || old == state.end_of_data)) {
    last_msg_error = ERR_NO_ENTRY;
    return nullptr;
  }
  enum class Move { current, next, previous, by_index } move;
  uint32_t target;
  if (number == MSG_CURRENT || number == area->current_number) {
    move = Move::current;
    target = state.current_frame;
  } else if (number == MSG_NEXT || number == area->current_number + 1) {
    move = Move::next;
    target = state.frame_after_current;
  } else if (number == MSG_PREVIOUS || number == area->current_number - 1) {
    move = Move::previous;
    target = state.frame_before_current;
  } else {
    move = Move::by_index;
  }

  std::unique_ptr<SquishFrameHeader> frame;
  std::vector<uint8_t> window;
  uint32_t reported = number;
  if (move == Move::by_index) {
    SquishIndexEntry entry;
    frame = frame_for_number(area, number, true, target, entry, &window);
    if (!frame) return nullptr;
  } else {
    if (target == 0) {
      if (move == Move::previous) navigation_before_first(area);
      last_msg_error = ERR_NO_ENTRY;
      return nullptr;
    }
    if (target == old && move != Move::current) {
      last_msg_error = ERR_BAD_ARGUMENT;  // the chain points back at the current frame
      return nullptr;
    }
    frame = std::make_unique<SquishFrameHeader>();
    if (read_checked_frame(area, target, *frame, &window) != 0) return nullptr;
    if (target != old) {
      if (move == Move::next) ++area->current_number;
      if (move == Move::previous) --area->current_number;
    }
    state.current_frame = target;
    state.frame_after_current = frame->next_frame;
    state.frame_before_current = frame->prev_frame;
    if (move == Move::current) reported = MSG_CURRENT;
    if (move == Move::next) reported = MSG_NEXT;
    if (move == Move::previous) reported = MSG_PREVIOUS;
  }

  MessageHandle* message = make_message_handle(area, reported);
  SquishMessageState& stored = squish_message(message);
  stored.frame_offset = target;
  stored.opened_number = area->current_number;
  stored.control_size = frame->control_size;
  stored.text_size = frame->message_length - frame->control_size - MESSAGE_HEADER_SIZE;
  stored.frame = std::move(frame);
  stored.window = std::move(window);
  return message;
}

// ---- Writing ----

// What a first write may have to take back.
struct WriteSnapshot {
  uint32_t first_frame, last_frame, first_free_frame, last_free_frame, end_of_data;
  uint32_t frame_after_current, frame_before_current, current_frame, next_uid;
  uint32_t message_count, high_number;
};

WriteSnapshot take_snapshot(AreaHandle* area) {
  const SquishAreaState& s = squish_state(area);
  return WriteSnapshot{s.first_frame,         s.last_frame,           s.first_free_frame,
                       s.last_free_frame,     s.end_of_data,          s.frame_after_current,
                       s.frame_before_current, s.current_frame,       s.next_uid,
                       area->message_count,   area->high_number};
}

void restore_snapshot(AreaHandle* area, const WriteSnapshot& w) {
  SquishAreaState& s = squish_state(area);
  s.first_frame = w.first_frame;
  s.last_frame = w.last_frame;
  s.first_free_frame = w.first_free_frame;
  s.last_free_frame = w.last_free_frame;
  s.end_of_data = w.end_of_data;
  s.frame_after_current = w.frame_after_current;
  s.frame_before_current = w.frame_before_current;
  s.current_frame = w.current_frame;
  s.next_uid = w.next_uid;
  area->message_count = w.message_count;
  area->high_number = w.high_number;
}

// A first write in progress: holds the lock it took, the journal of data
// bytes it changed and the index entry it replaced, and takes all of it
// back unless committed.
class FirstWrite {
 public:
  FirstWrite(AreaHandle* area, bool lock_taken) : area_(area), lock_taken_(lock_taken) {
    begin_change(area_);
  }
  FirstWrite(const FirstWrite&) = delete;
  FirstWrite& operator=(const FirstWrite&) = delete;
  ~FirstWrite() {
    if (journal_active_) roll_back();
    end_change(area_);
    if (lock_taken_) release_area_lock(area_);
  }

  void begin() {
    snapshot_ = take_snapshot(area_);
    int64_t length = data_file_length(area_);
    journal_.original_length = length < 0 ? 0 : static_cast<uint64_t>(length);
    length_known_ = length >= 0;
    squish_state(area_).journal = &journal_;
    journal_active_ = true;
  }
  // True when `offset` lay at or beyond the end of the data file before
  // this write: space there is new and reads as zeros.
  bool beyond_old_end(uint64_t offset) const { return length_known_ && offset >= journal_.original_length; }
  void index_entry_written(uint32_t position, const SquishIndexEntry& before) {
    index_written_ = true;
    index_position_ = position;
    index_before_ = before;
  }
  void commit() {
    squish_state(area_).journal = nullptr;
    journal_active_ = false;
  }

 private:
  void roll_back() {
    SquishAreaState& state = squish_state(area_);
    state.journal = nullptr;
    uint16_t error = last_msg_error;
    for (auto piece = journal_.pieces.rbegin(); piece != journal_.pieces.rend(); ++piece) {
      state.data_file.write_at(piece->offset, piece->bytes.data(), piece->bytes.size());
    }
    // Cutting the file back is safe only while no other program may append.
    int64_t length = data_file_length(area_);
    if ((lock_taken_ || area_->locked) && length > static_cast<int64_t>(journal_.original_length)) {
      state.data_file.truncate(journal_.original_length);
      state.known_data_length = 0;
    }
    restore_snapshot(area_, snapshot_);
    if (index_written_) write_index_entry(area_, index_before_, index_position_);
    sync_base_header(area_, false);
    last_msg_error = error;
  }

  AreaHandle* area_;
  bool lock_taken_;
  bool journal_active_ = false;
  bool length_known_ = false;
  DataJournal journal_;
  WriteSnapshot snapshot_{};
  bool index_written_ = false;
  uint32_t index_position_ = 0;
  SquishIndexEntry index_before_;
};

// Writes bytes of a message being stored; a short write is ERR_NO_DISK_SPACE.
bool store_bytes(AreaHandle* area, uint64_t offset, const void* bytes, size_t size) {
  if (write_data(area, offset, bytes, size) == static_cast<long>(size)) return true;
  last_msg_error = ERR_NO_DISK_SPACE;
  return false;
}

bool store_header(AreaHandle* area, uint32_t frame, const MessageHeader& header) {
  uint8_t bytes[MESSAGE_HEADER_SIZE];
  encode_message_header(header, bytes);
  return store_bytes(area, contents_offset(area, frame), bytes, sizeof bytes);
}

// Text at `at` bytes into the message text, bounded by `room`.
bool store_text(AreaHandle* area, SquishMessageState& message, const char* text,
                uint32_t text_length, uint32_t room) {
  if (text == nullptr) return true;
  uint32_t n = std::min(room > message.bytes_written ? room - message.bytes_written : 0, text_length);
  if (n == 0) return true;
  uint64_t at = uint64_t{contents_offset(area, message.frame_offset)} + MESSAGE_HEADER_SIZE +
                message.control_size + message.bytes_written;
  if (!store_bytes(area, at, text, n)) return false;
  message.bytes_written += n;
  return true;
}

// Largest text that a first write writes in one piece with the headers.
constexpr uint32_t FIRST_PIECE_LIMIT = 4096;

// Writes the frame header, the message header, the control information
// and the text of a first write into the frame at stored.frame_offset, in
// that order: in one write where the frame header has its usual length
// (the text too, when short), else one write each.
bool store_first_bytes(AreaHandle* area, SquishMessageState& stored, SquishFrameHeader& frame,
                       const MessageHeader& header, const char* control, const char* text, uint32_t text_length) {
  const uint32_t offset = stored.frame_offset;
  const uint32_t control_length = control != nullptr ? frame.control_size : 0;
  stored.control_size = frame.control_size;
  stored.bytes_written = 0;
  const uint32_t first_text = text != nullptr ? std::min(text_length, stored.total_length) : 0;
  if (squish_state(area).frame_header_length != FRAME_HEADER_SIZE) {
    if (write_frame_header(area, offset, frame) != 0 || !store_header(area, offset, header)) return false;
    if (control != nullptr &&
        !store_bytes(area, uint64_t{contents_offset(area, offset)} + MESSAGE_HEADER_SIZE, control, control_length)) {
      return false;
    }
    return store_text(area, stored, text, text_length, stored.total_length);
  }
  const uint32_t joined_text = first_text <= FIRST_PIECE_LIMIT ? first_text : 0;
  std::vector<uint8_t> bytes(size_t{FRAME_HEADER_SIZE} + MESSAGE_HEADER_SIZE + control_length + joined_text);
  frame.frame_id = SQUISH_FRAME_ID;
  encode_frame_header(frame, bytes.data());
  encode_message_header(header, bytes.data() + FRAME_HEADER_SIZE);
  uint8_t* after = bytes.data() + FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE;
  if (control_length != 0) std::memcpy(after, control, control_length);
  if (joined_text != 0) std::memcpy(after + control_length, text, joined_text);
  if (!store_bytes(area, offset, bytes.data(), bytes.size())) return false;
  stored.bytes_written = joined_text;
  return joined_text == first_text || store_text(area, stored, text, text_length, stored.total_length);
}

// Takes frame `offset` (found by find_frame as `found`) out of the free
// chain, or claims it at the end of the data file, taking its disk space
// there (a free frame lies inside the file already). Sets the new frame's length.
int16_t claim_frame(AreaHandle* area, uint32_t offset, const SquishFrameHeader& found,
                    uint64_t space, SquishFrameHeader& frame) {
  SquishAreaState& state = squish_state(area);
  if (offset != state.end_of_data) {
    if (offset == state.first_free_frame) state.first_free_frame = found.next_frame;
    if (offset == state.last_free_frame) state.last_free_frame = found.prev_frame;
    SquishFrameHeader scratch;
    if (set_frame_next(area, found.prev_frame, scratch, found.next_frame) != 0 ||
        set_frame_prev(area, found.next_frame, scratch, found.prev_frame) != 0) {
      return -1;
    }
    frame.frame_length = found.frame_length;
    return 0;
  }
  uint64_t end = uint64_t{offset} + state.frame_header_length + space;
  if (end > UINT32_MAX) {
    last_msg_error = ERR_NO_DISK_SPACE;
    return -1;
  }
  // On failure the first write is taken back, cutting the file back too.
  if (!state.data_file.reserve(offset, end - offset)) {
    last_msg_error = ERR_NO_DISK_SPACE;
    return -1;
  }
  frame.frame_length = static_cast<uint32_t>(space);
  state.end_of_data = static_cast<uint32_t>(end);
  return 0;
}

// The message a replacement takes the place of: its frame (whose chain
// links the new frame takes over), offset and index entry.
struct Replaced {
  std::unique_ptr<SquishFrameHeader> frame;
  uint32_t offset = 0;
  SquishIndexEntry entry;
};

// Puts frame `offset`, written whole already, in place of the old message:
// its index entry first (until then the old message stands, after it the
// new one), then the old frame goes to the free chain and the neighbours
// are linked to the new one.
int16_t link_replacement(AreaHandle* area, FirstWrite& write, uint32_t number, Replaced& old,
                         uint32_t offset, const MessageHeader* header, const SquishFrameHeader& frame) {
  SquishAreaState& state = squish_state(area);
  SquishIndexEntry entry = old.entry;
  entry.frame_offset = offset;
  if (header != nullptr) entry.name_hash = stored_name_hash(*header);
  if (write_index_entry(area, entry, number - 1) != 0) return -1;
  write.index_entry_written(number - 1, old.entry);
  if (release_frame(area, old.offset, *old.frame) != 0) return -1;
  SquishFrameHeader scratch;
  if (set_frame_next(area, frame.prev_frame, scratch, offset) != 0 ||
      set_frame_prev(area, frame.next_frame, scratch, offset) != 0) {
    return -1;
  }
  for (uint32_t* link : {&state.first_frame, &state.last_frame, &state.current_frame,
                         &state.frame_after_current, &state.frame_before_current}) {
    if (*link == old.offset) *link = offset;
  }
  return 0;
}

int16_t first_write(MessageHandle* message, const MessageHeader* header, const char* text,
                    uint32_t text_length, uint32_t total_length, uint32_t control_length,
                    const char* control) {
  AreaHandle* area = message->area;
  SquishAreaState& state = squish_state(area);
  SquishMessageState& stored = squish_message(message);

  bool lock_taken = false;
  if (!area->locked && prepare_unlocked_write(area, lock_taken) != 0) return -1;
  FirstWrite write(area, lock_taken);

  stored.total_length = total_length;
  uint32_t candidate = state.first_free_frame;
  if (stored.message_number == 0 && apply_max_messages(area) != 0) return -1;

  write.begin();
  const uint64_t space = uint64_t{MESSAGE_HEADER_SIZE} + control_length + total_length;
  uint32_t offset = 0;
  SquishFrameHeader found;
  if (find_frame(area, candidate, space, control_length, offset, found) != 0) return -1;
  if (stored.message_number == 0) stored.message_number = area->message_count + 1;

  SquishFrameHeader frame = init_frame_header();
  const bool new_space = offset == state.end_of_data && write.beyond_old_end(offset);
  if (claim_frame(area, offset, found, space, frame) != 0) return -1;
  stored.new_space = new_space;
  // A replacement whose old message cannot be found becomes a new message.
  Replaced old;
  if (stored.message_number != area->message_count + 1) {
    old.frame = frame_for_number(area, stored.message_number, false, old.offset, old.entry);
  }
  const bool replaced = old.frame != nullptr;
  if (replaced) {
    frame.next_frame = old.frame->next_frame;
    frame.prev_frame = old.frame->prev_frame;
  } else {
    stored.message_number = area->message_count + 1;
    frame.prev_frame = state.last_frame;
    frame.next_frame = 0;
    SquishFrameHeader scratch;
    if (set_frame_next(area, state.last_frame, scratch, offset) != 0) return -1;
    state.last_frame = offset;
  }
  frame.message_length = static_cast<uint32_t>(space);
  frame.control_size = control_length;
  frame.frame_type = FRAME_MESSAGE;
  // A first write without a header still stores a blank one, never old bytes.
  MessageHeader blank;
  const MessageHeader& written = header != nullptr ? *header : blank;
  stored.frame_offset = offset;
  if (!store_first_bytes(area, stored, frame, written, control, text, text_length)) return -1;
  if (state.first_frame == 0) state.first_frame = offset;
  if (state.frame_after_current == 0) state.frame_after_current = offset;

  SquishIndexEntry entry{offset, state.next_uid++, stored_name_hash(written)};
  if (replaced && link_replacement(area, write, stored.message_number, old, offset, header, frame) != 0) {
    return -1;
  }
  if (!replaced) {
    if (write_index_entry(area, entry, area->message_count) != 0) {
      last_msg_error = ERR_BAD_FILE;
      return -1;
    }
    write.index_entry_written(area->message_count, SquishIndexEntry{});
    ++area->message_count;
    ++area->high_number;
  }
  if (sync_base_header(area, false) != 0) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  write.commit();
  return 0;
}

// The byte lock for one change of an unlocked area, waited for; held()
// is false (ERR_NO_ENTRY) when another program kept it.
class ChangeLock {
 public:
  explicit ChangeLock(AreaHandle* area)
      : area_(area), needed_(!area->locked), taken_(needed_ && wait_for_area_lock(area)) {}
  ~ChangeLock() {
    if (taken_) release_area_lock(area_);
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  bool held() const { return !needed_ || taken_; }

 private:
  AreaHandle* area_;
  bool needed_;
  bool taken_;
};

// One multi-write change of the base under its marker (squish_repair.h).
class ChangeMarker {
 public:
  explicit ChangeMarker(AreaHandle* area) : area_(area) { begin_change(area_); }
  ~ChangeMarker() { end_change(area_, complete_); }
  ChangeMarker(const ChangeMarker&) = delete;
  ChangeMarker& operator=(const ChangeMarker&) = delete;
  // The change stopped half-way: its marker stays for the next lock to repair.
  void failed() { complete_ = false; }

 private:
  AreaHandle* area_;
  bool complete_ = true;
};

// A message opened for reading is rewritten in place: the header over the
// old one, text from the start of the old text and never beyond it.
int16_t rewrite_in_place(MessageHandle* message, const MessageHeader* header, const char* text,
                         uint32_t text_length) {
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (!stored.frame || stored.frame->frame_type != FRAME_MESSAGE) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  stored.window.clear();  // no longer what the file holds
  ChangeLock lock(area);
  if (!lock.held()) return -1;
  // Another program may have deleted the message since it was opened, or
  // cut the file short: every byte to be written must still be in the
  // file, or the write would make it grow again.
  SquishFrameHeader now;
  std::vector<uint8_t> window;
  if (read_checked_frame(area, stored.frame_offset, now, &window) != 0 || now.frame_type != FRAME_MESSAGE) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  const uint32_t written_text = text != nullptr ? std::min(text_length, stored.text_size) : 0;
  const uint64_t written_end =
      text != nullptr ? uint64_t{MESSAGE_HEADER_SIZE} + stored.control_size + written_text
                      : (header != nullptr ? MESSAGE_HEADER_SIZE : 0);
  const uint64_t end = uint64_t{squish_state(area).frame_header_length} + written_end;
  if (end > window.size() && !data_file_reaches(area, stored.frame_offset + end, true)) return bad_file();
  stored.bytes_written = 0;
  if (header != nullptr && !store_header(area, stored.frame_offset, *header)) return -1;
  return store_text(area, stored, text, text_length, stored.text_size) ? 0 : -1;
}

// Copies `size` bytes from `at` bytes into the message (its header first)
// into `buffer`: from the bytes read at the open where they hold them all,
// else from the file. The frame was found inside the file at the open, so
// fewer bytes mean the file has shrunk since: false.
bool read_contents(MessageHandle* message, uint64_t at, void* buffer, size_t size) {
  SquishAreaState& state = squish_state(message->area);
  SquishMessageState& stored = squish_message(message);
  const uint64_t from = state.frame_header_length + at;
  if (from + size <= stored.window.size()) {
    if (size != 0) std::memcpy(buffer, stored.window.data() + from, size);
    return true;
  }
  return state.data_file.read_at(uint64_t{stored.frame_offset} + from, buffer, size) == static_cast<long>(size);
}

}  // namespace

MessageHandle* squish_open_message(AreaHandle* area, uint16_t mode, uint32_t number) {
  if (!validate_area(area)) return nullptr;
  MessageHandle* message = nullptr;
  if (mode == MSG_OPEN_CREATE) {
    if (number == MSG_CURRENT || number == MSG_PREVIOUS || number == MSG_NEXT ||
        number > area->message_count) {
      last_msg_error = ERR_NO_ENTRY;
      return nullptr;
    }
    message = make_message_handle(area, number);
  } else {
    if (number == 0) {
      last_msg_error = ERR_NO_ENTRY;
      return nullptr;
    }
    message = open_stored_message(area, number);
    if (message == nullptr) return nullptr;
  }
  squish_message(message).mode = mode;
  message->id = MESSAGE_HANDLE_ID;
  ++squish_state(area).open_messages;
  return message;
}

int16_t squish_close_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (stored.mode == MSG_OPEN_CREATE && stored.frame_offset != 0 && !stored.new_space &&
      stored.bytes_written < stored.total_length) {
    // The frame reaches its declared end even when less text was written,
    // and the text ends in a zero. (A frame in new space, taken whole at
    // the first write, holds zeros where nothing was written.)
    uint8_t zero = 0;
    uint64_t last = uint64_t{contents_offset(area, stored.frame_offset)} + MESSAGE_HEADER_SIZE +
                    stored.control_size + stored.total_length - 1;
    squish_state(area).data_file.write_at(last, &zero, 1);
  }
  --squish_state(area).open_messages;
  message->id = 0;
  std::unique_ptr<MessageHandle> owned(message);
  return 0;
}

int32_t squish_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset,
                            uint32_t text_length, char* text, uint32_t control_length, char* control) {
  if (!validate_message(message)) return -1;
  SquishMessageState& stored = squish_message(message);
  if (!stored.frame) {
    last_msg_error = ERR_BAD_ARGUMENT;  // a message being created has nothing to read yet
    return -1;
  }
  if (header != nullptr) {
    uint8_t bytes[MESSAGE_HEADER_SIZE];
    if (!read_contents(message, 0, bytes, sizeof bytes)) return bad_file();
    bytes[header_offset::from_name + FROM_NAME_SIZE - 1] = 0;
    bytes[header_offset::to_name + TO_NAME_SIZE - 1] = 0;
    bytes[header_offset::subject + SUBJECT_SIZE - 1] = 0;
    bytes[header_offset::fts_date + FTS_DATE_SIZE - 1] = 0;
    *header = decode_message_header(bytes);
    strip_controls(header->from_name);
    strip_controls(header->to_name);
    strip_controls(header->subject);
  }
  bool text_wanted = text != nullptr && text_length != 0;
  bool control_wanted = control != nullptr && control_length != 0;
  uint32_t remaining = stored.text_size > offset ? stored.text_size - offset : 0;
  text_length = std::min(text_length, remaining);
  if (!text_wanted && !control_wanted) return 0;
  if (stored.frame->frame_type != FRAME_MESSAGE) return bad_file();
  stored.position = offset;
  if (control_wanted &&
      !read_contents(message, MESSAGE_HEADER_SIZE, control, std::min(stored.control_size, control_length))) {
    return bad_file();
  }
  if (!text_wanted || text_length == 0) return 0;
  if (!read_contents(message, uint64_t{MESSAGE_HEADER_SIZE} + stored.control_size + offset, text, text_length)) {
    return bad_file();
  }
  stored.position += text_length;
  return static_cast<int32_t>(text_length);
}

int16_t squish_write_message(MessageHandle* message, uint16_t append, const MessageHeader* header,
                             const char* text, uint32_t text_length, uint32_t total_length,
                             uint32_t control_length, const char* control) {
  if (!validate_message(message)) return -1;
  if (control == nullptr) control_length = 0;
  if (text == nullptr) text_length = 0;
  if (text_length == 0) text = nullptr;
  if (control_length == 0) control = nullptr;
  SquishMessageState& stored = squish_message(message);
  if (stored.mode != MSG_OPEN_CREATE) return rewrite_in_place(message, header, text, text_length);
  if (control != nullptr) {
    size_t length = strnlen(control, control_length);
    if (length < control_length) control_length = static_cast<uint32_t>(length + 1);
  }
  if (append) {
    if (header != nullptr && stored.frame_offset != 0 &&
        !store_header(message->area, stored.frame_offset, *header)) {
      return -1;
    }
    return store_text(message->area, stored, text, text_length, stored.total_length) ? 0 : -1;
  }
  uint32_t number = stored.message_number;
  if (first_write(message, header, text, text_length, total_length, control_length, control) == 0) return 0;
  // The write was taken back: the handle holds no frame again, so later
  // appends and the close write nothing into a frame that is not ours.
  stored.message_number = number;
  stored.frame_offset = stored.total_length = stored.bytes_written = stored.control_size = 0;
  stored.new_space = false;
  return -1;
}

int16_t squish_kill_message(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return -1;
  SquishAreaState& state = squish_state(area);
  ChangeLock lock(area);
  if (!lock.held()) return -1;
  // Unlocked, the chain ends and the free chain are taken fresh from the
  // file: other programs may have written since this handle last looked.
  if (!area->locked && sync_base_header(area, false) != 0) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  if (number < 1 || number > area->message_count) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  uint32_t offset = state.first_frame;
  if (number != 1) {
    SquishIndexEntry entry;
    if (read_index_entry(area, number - 1, entry) != 0) {
      last_msg_error = ERR_BAD_FILE;
      return -1;
    }
    offset = entry.frame_offset;
  }
  SquishFrameHeader killed;
  if (read_checked_frame(area, offset, killed) != 0 || killed.frame_type != FRAME_MESSAGE) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  bool loaded_here = !area->locked;
  if (loaded_here && load_index(area) != 0) return -1;
  if (uint64_t{number} * INDEX_ENTRY_SIZE > state.index_used) {
    if (loaded_here) drop_index(area);
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }

  ChangeMarker marker(area);
  SquishFrameHeader scratch;
  set_frame_next(area, killed.prev_frame, scratch, killed.next_frame);
  set_frame_prev(area, killed.next_frame, scratch, killed.prev_frame);
  for (uint32_t* link : {&state.first_frame, &state.frame_after_current, &state.current_frame}) {
    if (*link == offset) *link = killed.next_frame;
  }
  for (uint32_t* link : {&state.last_frame, &state.frame_before_current}) {
    if (*link == offset) *link = killed.prev_frame;
  }
  if (release_frame(area, offset, killed) != 0) {
    if (loaded_here) drop_index(area);
    marker.failed();
    return -1;
  }
  remove_loaded_entry(area, number - 1);
  --area->message_count;
  --area->high_number;
  // Unlocked, the index is written last: until then the message is still
  // listed, so a run that scans the index finds it and opens (and so
  // repairs) the base should this deletion be cut off.
  if (loaded_here) {
    sync_base_header(area, false);
    if (flush_index(area) != 0) {
      marker.failed();
      return -1;
    }
  }

  if (number == area->current_number) {
    --area->current_number;
    uint32_t current = 0;
    SquishIndexEntry entry;
    if (!frame_for_number(area, area->current_number, true, current, entry)) navigation_before_first(area);
  } else if (number < area->current_number) {
    --area->current_number;
  }
  return 0;
}

int16_t squish_write_attributes(MessageHandle* message, uint32_t attributes) {
  MessageHeader header;
  if (squish_read_message(message, &header, 0, 0, nullptr, 0, nullptr) == -1) return -1;
  header.attributes = attributes;
  return squish_write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr);
}

int16_t squish_kill_open_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  const uint32_t number = squish_message(message).opened_number;
  squish_close_message(message);
  return squish_kill_message(area, number);
}

int16_t squish_discard_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  const uint32_t number = squish_message(message).message_number;
  squish_close_message(message);
  // Number 0: the first write never made the message (or was taken back).
  return number == 0 ? 0 : squish_kill_message(area, number);
}

int16_t squish_set_position(MessageHandle* message, uint32_t position) {
  if (!validate_message(message)) return -1;
  squish_message(message).position = position;
  return 0;
}

uint32_t squish_get_position(MessageHandle* message) {
  if (!validate_message(message)) return 0xFFFFFFFFu;
  return squish_message(message).position;
}

uint32_t squish_text_length(MessageHandle* message) { return squish_message(message).text_size; }

uint32_t squish_control_length(MessageHandle* message) { return squish_message(message).control_size; }

}  // namespace tavo
