// Opening, reading, writing, marking and deleting Squish messages.
//
// A new message exists in the base from the end of its first write: frame
// linked into the message chain, index entry written, counts raised. From
// then until its close the handle holds the byte lock, so the base changes
// under no one else while the message is only partly there, and the change
// marker names its frame until every byte the first write declared has
// been written: a copy cut off half-way is taken away by the repair, never
// left looking like a message (squish_repair.h). Appends only add text
// inside the frame that the first write sized by the declared total
// length; close_message writes the frame's last byte (a zero) unless the
// frame lies in space the first write added to the file, which reads as
// zeros. A new frame at the end of the data file has its whole space taken
// by the first write, so a full disk fails that write and never a later
// append or the close. A first write that fails part-way is taken back
// whole (the data file bytes it changed, the state, the index entry), so
// the base is as before.
//
// An opened message keeps the first bytes of its frame, read with the
// frame header, so that a short one is read once, and what identifies it:
// its UID and its message header bytes. A mark or a deletion through the
// handle takes the lock, finds the message again by its UID and goes ahead
// only if it is still the one read (ERR_MESSAGE_CHANGED otherwise); a
// mark writes the attribute field and the received bit of the index entry
// alone.
//
// Every change of the base is made under the byte lock; first writes and
// deletions also under the change marker, so that one cut off half-way is
// repaired by the next taker of the lock. A replacement writes its new
// frame whole before its index entry names it, and a deletion writes the
// index last. A deletion whose write fails stops there, keeps its marker
// and reports the failure.
#include "squish/squish_message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/coding.h"
#include "platform/filesystem.h"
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

// The UID of message `number` when its index entry names `frame`, else 0:
// what identifies a message opened by following the chain.
uint32_t uid_of_frame(AreaHandle* area, uint32_t number, uint32_t frame) {
  MsgFailureKept kept;
  SquishIndexEntry entry;
  const bool named = number != 0 && read_index_entry(area, number - 1, entry) == 0 && entry.frame_offset == frame;
  return named ? entry.uid : 0;
}

MessageHandle* open_stored_message(AreaHandle* area, uint32_t number) {
  SquishAreaState& state = squish_state(area);
  const uint32_t old = state.current_frame;
  if (number == MSG_CURRENT && (old == 0 || old == state.end_of_data)) {
    msg_fail(ERR_NO_ENTRY);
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
  // A number, as against a special move, means the index entry of that
  // number: the chain link remembered from the last open is followed only
  // when the index names the same frame (another program may have deleted
  // or added messages since).
  uint32_t uid = 0;
  const bool special = number == MSG_CURRENT || number == MSG_NEXT || number == MSG_PREVIOUS;
  if (move != Move::by_index && !special) {
    uid = uid_of_frame(area, number, target);
    if (uid == 0) move = Move::by_index;
  }

  std::unique_ptr<SquishFrameHeader> frame;
  std::vector<uint8_t> window;
  uint32_t reported = number;
  if (move == Move::by_index) {
    SquishIndexEntry entry;
    frame = frame_for_number(area, number, true, target, entry, &window);
    if (!frame) return nullptr;
    uid = entry.uid;
  } else {
    if (target == 0) {
      if (move == Move::previous) navigation_before_first(area);
      msg_fail(ERR_NO_ENTRY);
      return nullptr;
    }
    if (target == old && move != Move::current) {
      msg_fail(ERR_BAD_ARGUMENT);  // the chain points back at the current frame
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
    if (special) uid = uid_of_frame(area, area->current_number, target);
    if (move == Move::current) reported = MSG_CURRENT;
    if (move == Move::next) reported = MSG_NEXT;
    if (move == Move::previous) reported = MSG_PREVIOUS;
  }

  MessageHandle* message = make_message_handle(area, reported);
  SquishMessageState& stored = squish_message(message);
  stored.frame_offset = target;
  stored.control_size = frame->control_size;
  stored.text_size = frame->message_length - frame->control_size - MESSAGE_HEADER_SIZE;
  stored.frame = std::move(frame);
  stored.window = std::move(window);
  stored.uid = uid;
  stored.number_hint = area->current_number;
  const size_t header_at = state.frame_header_length;
  if (stored.window.size() >= header_at + MESSAGE_HEADER_SIZE) {
    std::copy_n(stored.window.begin() + static_cast<long>(header_at), MESSAGE_HEADER_SIZE,
                stored.header_seen.begin());
    stored.header_known = true;
  }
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

// A first write in progress: holds the lock it took and the change, the
// journal of data bytes it changed and the index entry it wrote, and takes
// all of it back unless committed. Once committed, the lock and the change
// pass to the message handle, which keeps them until the close.
class FirstWrite {
 public:
  explicit FirstWrite(AreaHandle* area) : area_(area) { begin_change(area_); }
  FirstWrite(const FirstWrite&) = delete;
  FirstWrite& operator=(const FirstWrite&) = delete;
  ~FirstWrite() {
    if (journal_active_) roll_back();
    if (handed_over_) return;
    end_change(area_);
    release_area_lock(area_);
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
  // The frame being written, named in the marker until the message is whole.
  void name(uint32_t frame, uint32_t replaced) {
    name_frame(area_, frame, replaced);
    named_ = frame;
  }
  // Entry `position` was written over `before`.
  void index_entry_written(uint32_t position, const SquishIndexEntry& before) {
    index_written_ = true;
    index_position_ = position;
    index_before_ = before;
  }
  // Entry `position` was written where an index file of `old_length`
  // bytes held none.
  void index_entry_appended(uint32_t position, int64_t old_length) {
    index_entry_written(position, SquishIndexEntry{});
    index_old_length_ = old_length;
  }
  void commit(SquishMessageState& stored) {
    squish_state(area_).journal = nullptr;
    journal_active_ = false;
    handed_over_ = true;
    stored.change_open = true;
    stored.named = named_ != 0;
  }

 private:
  void roll_back() {
    SquishAreaState& state = squish_state(area_);
    state.journal = nullptr;
    MsgFailureKept kept;
    for (auto piece = journal_.pieces.rbegin(); piece != journal_.pieces.rend(); ++piece) {
      state.data_file.write_at(piece->offset, piece->bytes.data(), piece->bytes.size());
    }
    // The lock is held, so no other program appends meanwhile: the file
    // can be cut back.
    int64_t length = data_file_length(area_);
    if (length > static_cast<int64_t>(journal_.original_length)) {
      state.data_file.truncate(journal_.original_length);
      state.known_data_length = 0;
    }
    restore_snapshot(area_, snapshot_);
    if (index_written_) {
      if (index_old_length_ >= 0 &&
          uint64_t{index_position_} * INDEX_ENTRY_SIZE >= static_cast<uint64_t>(index_old_length_)) {
        cut_index_back(area_, static_cast<uint64_t>(index_old_length_));
      } else {
        write_index_entry(area_, index_before_, index_position_);
      }
    }
    sync_base_header(area_, false);
    if (named_ != 0) unname_frame(area_, named_);
  }

  AreaHandle* area_;
  bool journal_active_ = false;
  bool handed_over_ = false;
  bool length_known_ = false;
  DataJournal journal_;
  WriteSnapshot snapshot_{};
  uint32_t named_ = 0;
  bool index_written_ = false;
  uint32_t index_position_ = 0;
  SquishIndexEntry index_before_;
  int64_t index_old_length_ = -1;
};

// Writes bytes of a message being stored; a short write sets its cause.
bool store_bytes(AreaHandle* area, uint64_t offset, const void* bytes, size_t size) {
  if (write_data(area, offset, bytes, size) == static_cast<long>(size)) return true;
  data_write_failed(area);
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
  // Offsets in a base are 32-bit: the data file can grow no further.
  if (end > UINT32_MAX) return msg_fail(ERR_NO_DISK_SPACE, EFBIG, state.data_name);
  // On failure the first write is taken back, cutting the file back too.
  if (!state.data_file.reserve(offset, end - offset)) {
    return msg_fail(ERR_NO_DISK_SPACE, state.data_file.error(), state.data_name);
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

// A new message whose declared bytes have all been written is whole: the
// marker no longer names its frame, so a crash from here on keeps it.
void settle_if_whole(AreaHandle* area, SquishMessageState& stored) {
  if (!stored.named || stored.bytes_written < stored.total_length) return;
  unname_frame(area, stored.frame_offset);
  stored.named = false;
}

int16_t first_write(MessageHandle* message, const MessageHeader* header, const char* text,
                    uint32_t text_length, uint32_t total_length, uint32_t control_length,
                    const char* control) {
  AreaHandle* area = message->area;
  SquishAreaState& state = squish_state(area);
  SquishMessageState& stored = squish_message(message);

  bool lock_taken = false;
  if (prepare_unlocked_write(area, lock_taken) != 0) return -1;
  if (!change_allowed(area)) {
    release_area_lock(area);
    return -1;
  }
  FirstWrite write(area);

  stored.total_length = total_length;
  uint32_t candidate = state.first_free_frame;
  if (stored.message_number == 0 && apply_max_messages(area) != 0) return -1;

  write.begin();
  const uint64_t space = uint64_t{MESSAGE_HEADER_SIZE} + control_length + total_length;
  uint32_t offset = 0;
  SquishFrameHeader found;
  if (find_frame(area, candidate, space, control_length, offset, found) != 0) return -1;
  if (stored.message_number == 0) stored.message_number = area->message_count + 1;
  // A replacement whose old message cannot be found becomes a new message.
  Replaced old;
  if (stored.message_number != area->message_count + 1) {
    old.frame = frame_for_number(area, stored.message_number, false, old.offset, old.entry);
  }
  const bool replaced = old.frame != nullptr;
  write.name(offset, replaced ? old.offset : 0);

  SquishFrameHeader frame = init_frame_header();
  const bool new_space = offset == state.end_of_data && write.beyond_old_end(offset);
  if (claim_frame(area, offset, found, space, frame) != 0) return -1;
  stored.new_space = new_space;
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
    const int64_t index_length = state.index_file.size();
    if (index_length < 0) return index_read_failed(area, -1);
    if (write_index_entry(area, entry, area->message_count) != 0) return -1;
    write.index_entry_appended(area->message_count, index_length);
    ++area->message_count;
    ++area->high_number;
  }
  if (sync_base_header(area, false) != 0) return -1;
  write.commit(stored);
  stored.uid = replaced ? old.entry.uid : entry.uid;
  if (replaced) {
    // A replacement is settled once its index entry names it.
    unname_frame(area, offset);
    stored.named = false;
  }
  settle_if_whole(area, stored);
  return 0;
}

// The byte lock for one change (see lock_for_change): waited for on an
// unlocked area, held once more on a locked one; held() is false, with the
// cause set, when another program kept it.
class ChangeLock {
 public:
  explicit ChangeLock(AreaHandle* area) : area_(area) { held_ = lock_for_change(area, taken_) == 0; }
  ~ChangeLock() {
    if (taken_) release_area_lock(area_);
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  bool held() const { return held_; }

 private:
  AreaHandle* area_;
  bool taken_ = false;
  bool held_ = false;
};

// One multi-write change of the base under its marker (squish_repair.h).
class ChangeMarker {
 public:
  explicit ChangeMarker(AreaHandle* area) : area_(area) { begin_change(area_); }
  ~ChangeMarker() { end_change(area_, complete_); }
  ChangeMarker(const ChangeMarker&) = delete;
  ChangeMarker& operator=(const ChangeMarker&) = delete;
  // The change stopped half-way: its marker stays for the next lock to
  // repair. -1, for the caller to return, with the cause left as it is.
  int16_t failed() {
    complete_ = false;
    return -1;
  }

 private:
  AreaHandle* area_;
  bool complete_ = true;
};

// Reads the frame header at `offset` (0: none) only to see that it is one.
bool frame_readable(AreaHandle* area, uint32_t offset) {
  SquishFrameHeader frame;
  return read_frame_header(area, offset, frame) == 0;
}

// Deletes message `number`, whose message frame `killed` (read under the
// lock) is at `offset`; the lock is held and the base header was read
// under it. Every frame header the deletion rewrites is read first, so a
// damaged neighbour stops it before anything is written. Then: the
// neighbours are linked to each other, the frame goes to the free chain,
// the header is written, and the index entry goes last, so that until then
// the message is still listed and a run that scans the index finds it and
// opens (and so repairs) the base should the deletion be cut off. A write
// that fails leaves the marker for the repair: -1 with its cause.
int16_t delete_message(AreaHandle* area, uint32_t number, uint32_t offset, SquishFrameHeader& killed) {
  SquishAreaState& state = squish_state(area);
  if (killed.prev_frame == offset || killed.next_frame == offset || !frame_readable(area, killed.prev_frame) ||
      !frame_readable(area, killed.next_frame) ||
      (state.last_free_frame != 0 && state.first_free_frame != 0 && !frame_readable(area, state.last_free_frame))) {
    return msg_fail(ERR_BAD_FILE);
  }
  ChangeMarker marker(area);
  SquishFrameHeader scratch;
  if (set_frame_next(area, killed.prev_frame, scratch, killed.next_frame) != 0 ||
      set_frame_prev(area, killed.next_frame, scratch, killed.prev_frame) != 0) {
    return marker.failed();
  }
  for (uint32_t* link : {&state.first_frame, &state.frame_after_current, &state.current_frame}) {
    if (*link == offset) *link = killed.next_frame;
  }
  for (uint32_t* link : {&state.last_frame, &state.frame_before_current}) {
    if (*link == offset) *link = killed.prev_frame;
  }
  if (release_frame(area, offset, killed) != 0) return marker.failed();
  --area->message_count;
  --area->high_number;
  if (sync_base_header(area, false) != 0 || remove_index_entry(area, number - 1) != 0) return marker.failed();
  if (!area->locked && flush_index(area) != 0) return marker.failed();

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

// Sets ERR_MESSAGE_CHANGED; -1, for the caller to return.
int16_t message_changed() { return msg_fail(ERR_MESSAGE_CHANGED); }

// With the lock held: finds the stored message that `message` has open by
// its UID and checks that it is still
// the one read through the handle: the index entry of that UID names the
// same frame, which is still a message frame of the same lengths, and its
// message header holds the bytes the handle last saw. `number` becomes
// its number now and `frame` its frame header. -1 ERR_MESSAGE_CHANGED
// when it is not the same message (or is gone), ERR_BAD_FILE when it
// cannot be read.
int16_t find_opened_again(MessageHandle* message, uint32_t& number, SquishIndexEntry& entry,
                          SquishFrameHeader& frame) {
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (stored.uid == 0) return message_changed();
  // Where nothing moved it, the message still has the number it was opened
  // by; else it is searched for among the messages the header counts now.
  number = stored.number_hint;
  bool moved = false;
  {
    MsgFailureKept kept;  // an entry that cannot be read there only means the message moved
    moved = number == 0 || number > area->message_count || read_index_entry(area, number - 1, entry) != 0 ||
            entry.uid != stored.uid;
  }
  if (moved) {
    if (refresh_base_header(area) != 0) return -1;
    number = squish_uid_to_number(area, stored.uid, UID_EXACT);
    if (number == 0 || read_index_entry(area, number - 1, entry) != 0 || entry.uid != stored.uid) {
      return message_changed();
    }
  }
  if (entry.frame_offset != stored.frame_offset) return message_changed();
  std::vector<uint8_t> window;
  if (read_checked_frame(area, stored.frame_offset, frame, &window) != 0) return -1;
  const SquishFrameHeader& seen = *stored.frame;
  if (frame.frame_type != FRAME_MESSAGE || frame.frame_length != seen.frame_length ||
      frame.message_length != seen.message_length || frame.control_size != seen.control_size) {
    return message_changed();
  }
  if (!stored.header_known) return 0;
  const size_t header_at = squish_state(area).frame_header_length;
  if (window.size() < header_at + MESSAGE_HEADER_SIZE) return msg_fail(ERR_BAD_FILE);
  const auto header_now = window.begin() + static_cast<long>(header_at);
  if (!std::equal(stored.header_seen.begin(), stored.header_seen.end(), header_now)) return message_changed();
  return 0;
}

// A message opened for reading is rewritten in place: the header over the
// old one, text from the start of the old text and never beyond it.
int16_t rewrite_in_place(MessageHandle* message, const MessageHeader* header, const char* text,
                         uint32_t text_length) {
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (!stored.frame || stored.frame->frame_type != FRAME_MESSAGE) return msg_fail(ERR_BAD_FILE);
  stored.window.clear();  // no longer what the file holds
  ChangeLock lock(area);
  if (!lock.held() || !change_allowed(area)) return -1;
  // Another program may have deleted the message since it was opened, or
  // cut the file short: every byte to be written must still be in the
  // file, or the write would make it grow again.
  SquishFrameHeader now;
  std::vector<uint8_t> window;
  if (read_checked_frame(area, stored.frame_offset, now, &window) != 0) return -1;
  if (now.frame_type != FRAME_MESSAGE) return msg_fail(ERR_BAD_FILE);
  const uint32_t written_text = text != nullptr ? std::min(text_length, stored.text_size) : 0;
  const uint64_t written_end =
      text != nullptr ? uint64_t{MESSAGE_HEADER_SIZE} + stored.control_size + written_text
                      : (header != nullptr ? MESSAGE_HEADER_SIZE : 0);
  const uint64_t end = uint64_t{squish_state(area).frame_header_length} + written_end;
  if (end > window.size() && !data_file_reaches(area, stored.frame_offset + end, true)) {
    return msg_fail(ERR_BAD_FILE);
  }
  stored.bytes_written = 0;
  if (header != nullptr) {
    if (!store_header(area, stored.frame_offset, *header)) return -1;
    encode_message_header(*header, stored.header_seen.data());
    stored.header_known = true;
  }
  return store_text(area, stored, text, text_length, stored.text_size) ? 0 : -1;
}

// Copies `size` bytes from `at` bytes into the message (its header first)
// into `buffer`: from the bytes read at the open where they hold them all,
// else from the file. The frame was found inside the file at the open, so
// fewer bytes mean the file has shrunk since: false (ERR_BAD_FILE).
bool read_contents(MessageHandle* message, uint64_t at, void* buffer, size_t size) {
  SquishAreaState& state = squish_state(message->area);
  SquishMessageState& stored = squish_message(message);
  const uint64_t from = state.frame_header_length + at;
  if (from + size <= stored.window.size()) {
    if (size != 0) std::memcpy(buffer, stored.window.data() + from, size);
    return true;
  }
  const long got = state.data_file.read_at(uint64_t{stored.frame_offset} + from, buffer, size);
  if (got == static_cast<long>(size)) return true;
  data_read_failed(message->area, got);
  return false;
}

// Ends what a new message's first write handed to the handle: the frame's
// last byte written where needed, the change and the lock. 0, or -1 with
// the cause when that last write fails: the marker then still names the
// frame, and the repair takes the message away.
int16_t finish_new_message(MessageHandle* message) {
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (!stored.change_open) return 0;
  stored.change_open = false;
  bool whole = true;
  if (!stored.new_space && stored.bytes_written < stored.total_length) {
    // The frame reaches its declared end even when less text was written,
    // and the text ends in a zero. (A frame in new space, taken whole at
    // the first write, holds zeros where nothing was written.)
    uint8_t zero = 0;
    uint64_t last = uint64_t{contents_offset(area, stored.frame_offset)} + MESSAGE_HEADER_SIZE +
                    stored.control_size + stored.total_length - 1;
    whole = squish_state(area).data_file.write_at(last, &zero, 1) == 1;
    if (!whole) data_write_failed(area);
  }
  // The copy is on the disk, and no marker names it any more, before the
  // close returns: what the caller does next (a MOVE deletes the source)
  // may rely on it.
  SquishAreaState& state = squish_state(area);
  if (whole && !state.data_file.flush_to_disk()) {
    whole = msg_failed(ERR_NO_DISK_SPACE, state.data_file.error(), state.data_name);
  }
  if (whole && !state.index_file.flush_to_disk()) {
    whole = msg_failed(ERR_NO_DISK_SPACE, state.index_file.error(), state.index_name);
  }
  if (whole && stored.named) unname_frame(area, stored.frame_offset);
  stored.named = false;
  end_change(area, whole);
  if (whole) {
    flush_directory(directory_part(state.marker_path));
    area->current_number = stored.message_number;
  }
  release_area_lock(area);
  return whole ? 0 : -1;
}

void release_message_handle(MessageHandle* message) {
  --squish_state(message->area).open_messages;
  message->id = 0;
  std::unique_ptr<MessageHandle> owned(message);
}

}  // namespace

MessageHandle* squish_open_message(AreaHandle* area, uint16_t mode, uint32_t number) {
  if (!validate_area(area)) return nullptr;
  if (area->read_only && mode != MSG_OPEN_READ) {
    last_msg_error = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  MessageHandle* message = nullptr;
  if (mode == MSG_OPEN_CREATE) {
    if (number == MSG_CURRENT || number == MSG_PREVIOUS || number == MSG_NEXT ||
        number > area->message_count) {
      msg_fail(ERR_NO_ENTRY);
      return nullptr;
    }
    message = make_message_handle(area, number);
  } else {
    if (number == 0) {
      msg_fail(ERR_NO_ENTRY);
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
  int16_t result = finish_new_message(message);
  release_message_handle(message);
  return result;
}

int32_t squish_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset,
                            uint32_t text_length, char* text, uint32_t control_length, char* control) {
  if (!validate_message(message)) return -1;
  SquishMessageState& stored = squish_message(message);
  if (!stored.frame) {
    return msg_fail(ERR_BAD_ARGUMENT);  // a message being created has nothing to read yet
  }
  if (header != nullptr) {
    uint8_t bytes[MESSAGE_HEADER_SIZE];
    if (!read_contents(message, 0, bytes, sizeof bytes)) return -1;
    if (!stored.header_known) {
      std::copy_n(bytes, MESSAGE_HEADER_SIZE, stored.header_seen.begin());
      stored.header_known = true;
    }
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
  if (stored.frame->frame_type != FRAME_MESSAGE) return msg_fail(ERR_BAD_FILE);
  stored.position = offset;
  if (control_wanted &&
      !read_contents(message, MESSAGE_HEADER_SIZE, control, std::min(stored.control_size, control_length))) {
    return -1;
  }
  if (!text_wanted || text_length == 0) return 0;
  if (!read_contents(message, uint64_t{MESSAGE_HEADER_SIZE} + stored.control_size + offset, text, text_length)) {
    return -1;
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
    if (!store_text(message->area, stored, text, text_length, stored.total_length)) return -1;
    settle_if_whole(message->area, stored);
    return 0;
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
  ChangeLock lock(area);
  if (!lock.held() || !change_allowed(area)) return -1;
  // Unlocked, the chain ends and the free chain are taken fresh from the
  // file: other programs may have written since this handle last looked.
  if (refresh_base_header(area) != 0) return -1;
  if (number < 1 || number > area->message_count) return msg_fail(ERR_BAD_FILE);
  SquishIndexEntry entry;
  if (read_index_entry(area, number - 1, entry) != 0) return msg_fail(ERR_BAD_FILE);
  SquishFrameHeader killed;
  if (read_checked_frame(area, entry.frame_offset, killed) != 0 || killed.frame_type != FRAME_MESSAGE) {
    return msg_fail(ERR_BAD_FILE);
  }
  return delete_message(area, number, entry.frame_offset, killed);
}

// The attribute field of the stored message header, and the received bit
// of its index entry's name hash, are the only bytes written.
int16_t squish_write_attributes(MessageHandle* message, uint32_t attributes) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (!stored.frame) {
    return msg_fail(ERR_BAD_ARGUMENT);  // a message being created has no stored header yet
  }
  ChangeLock lock(area);
  if (!lock.held() || !change_allowed(area)) return -1;
  uint32_t number = 0;
  SquishIndexEntry entry;
  SquishFrameHeader frame;
  if (find_opened_again(message, number, entry, frame) != 0) return -1;
  uint8_t bytes[4];
  put_u32(bytes, attributes);
  if (write_data(area, uint64_t{contents_offset(area, stored.frame_offset)} + header_offset::attributes, bytes,
                 sizeof bytes) != static_cast<long>(sizeof bytes)) {
    return data_write_failed(area);
  }
  std::copy_n(bytes, sizeof bytes, stored.header_seen.begin() + header_offset::attributes);
  const size_t in_window = squish_state(area).frame_header_length + header_offset::attributes;
  if (stored.window.size() >= in_window + sizeof bytes) {
    std::copy_n(bytes, sizeof bytes, stored.window.begin() + static_cast<long>(in_window));
  }
  const uint32_t hash = (attributes & ATTR_RECEIVED) ? entry.name_hash | INDEX_RECEIVED_BIT
                                                     : entry.name_hash & ~INDEX_RECEIVED_BIT;
  return hash == entry.name_hash ? 0 : write_index_hash(area, number - 1, hash);
}

int16_t squish_kill_open_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  int16_t result = -1;
  if (!squish_message(message).frame) {
    msg_fail(ERR_BAD_ARGUMENT);  // a new message is taken back with discard_message
  } else if (ChangeLock lock(area); lock.held() && change_allowed(area) && refresh_base_header(area) == 0) {
    uint32_t number = 0;
    SquishIndexEntry entry;
    SquishFrameHeader frame;
    if (find_opened_again(message, number, entry, frame) == 0) {
      result = delete_message(area, number, entry.frame_offset, frame);
    }
  }
  {
    MsgFailureKept kept;
    squish_close_message(message);
  }
  return result;
}

// The new message is deleted under the lock its handle has held since its
// first write. Where it cannot be, the marker is left naming its frame, so
// the repair takes it away.
int16_t squish_discard_message(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  AreaHandle* area = message->area;
  SquishMessageState& stored = squish_message(message);
  if (stored.mode != MSG_OPEN_CREATE) {
    return msg_fail(ERR_BAD_ARGUMENT);
  }
  int16_t result = 0;
  if (stored.change_open) {
    const uint32_t number = squish_uid_to_number(area, stored.uid, UID_EXACT);
    SquishIndexEntry entry;
    SquishFrameHeader frame;
    if (number == 0 || read_index_entry(area, number - 1, entry) != 0 || entry.frame_offset != stored.frame_offset ||
        read_checked_frame(area, stored.frame_offset, frame) != 0 || frame.frame_type != FRAME_MESSAGE) {
      result = msg_fail(ERR_BAD_FILE);
    } else {
      result = delete_message(area, number, stored.frame_offset, frame);
    }
    if (result != 0) change_failed(area);
    // Nothing of the message is kept: its last byte is not written.
    stored.bytes_written = stored.total_length;
  }
  {
    MsgFailureKept kept;
    finish_new_message(message);
  }
  release_message_handle(message);
  return result;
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
