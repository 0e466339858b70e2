// Frames of the data file: checking one against the file, finding the
// frame of a message number, choosing a frame for a new message, the
// max_messages rule, and the free chain.
//
// Every walk of a chain is bounded by the number of frames the data file
// can hold, so a damaged chain that loops ends with ERR_BAD_FILE. A free
// frame is trusted with a new message only once it is seen to lie inside
// the file and clear of every message frame the index lists: a damaged
// free chain must never lead a write over a stored message.
#include <algorithm>
#include <vector>

#include "platform/coding.h"

#include "squish/squish_index.h"
#include "squish/squish_message.h"

namespace tavo {

uint64_t frame_walk_limit(AreaHandle* area) {
  uint64_t length = squish_state(area).known_data_length;
  if (length == 0) {
    int64_t now = data_file_length(area);
    length = now < 0 ? 0 : static_cast<uint64_t>(now);
  }
  if (length <= BASE_HEADER_SIZE) return 1;
  return (length - BASE_HEADER_SIZE) / FRAME_HEADER_SIZE + 1;
}

namespace {

// Reads the frame header at `offset` together with what follows it, up to
// MESSAGE_WINDOW bytes in all, into `window`.
int16_t read_frame_window(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame,
                          std::vector<uint8_t>& window) {
  window.resize(MESSAGE_WINDOW);
  long n = squish_state(area).data_file.read_once_at(offset, window.data(), window.size());
  if (n < static_cast<long>(FRAME_HEADER_SIZE) || get_u32(window.data()) != SQUISH_FRAME_ID) {
    window.clear();
    return data_read_failed(area, n);
  }
  window.resize(static_cast<size_t>(n));
  frame = decode_frame_header(window.data());
  return 0;
}

// Reads the frame header at `offset` (with `window` as in
// read_frame_window) and checks that the frame lies behind the base header
// and wholly inside the data file. ERR_BAD_FILE otherwise.
int16_t read_frame_in_file(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame,
                           std::vector<uint8_t>* window = nullptr) {
  if (offset < BASE_HEADER_SIZE) return msg_fail(ERR_BAD_FILE);
  if (window != nullptr ? read_frame_window(area, offset, frame, *window) != 0
                        : read_frame_header(area, offset, frame) != 0) {
    return -1;
  }
  uint64_t end = uint64_t{offset} + squish_state(area).frame_header_length + frame.frame_length;
  // A frame that ends within the bytes just read is inside the file.
  if (window != nullptr && end <= offset + window->size()) return 0;
  return data_file_reaches(area, end) ? 0 : msg_fail(ERR_BAD_FILE);
}

}  // namespace

int16_t read_checked_frame(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame,
                           std::vector<uint8_t>* window) {
  if (read_frame_in_file(area, offset, frame, window) != 0) return -1;
  if (frame.message_length > frame.frame_length ||
      uint64_t{MESSAGE_HEADER_SIZE} + frame.control_size > frame.message_length) {
    if (window != nullptr) window->clear();
    return msg_fail(ERR_BAD_FILE);
  }
  // The window never reaches beyond the message.
  if (window != nullptr) {
    const uint64_t message_end = uint64_t{squish_state(area).frame_header_length} + frame.message_length;
    if (window->size() > message_end) window->resize(static_cast<size_t>(message_end));
  }
  return 0;
}

std::unique_ptr<SquishFrameHeader> frame_for_number(AreaHandle* area, uint32_t number,
                                                    bool make_current, uint32_t& offset,
                                                    SquishIndexEntry& entry, std::vector<uint8_t>* window) {
  if (number == 0 || read_index_entry(area, number - 1, entry) != 0) return nullptr;
  auto frame = std::make_unique<SquishFrameHeader>();
  if (read_checked_frame(area, entry.frame_offset, *frame, window) != 0) return nullptr;
  offset = entry.frame_offset;
  if (make_current) {
    SquishAreaState& state = squish_state(area);
    area->current_number = number;
    state.current_frame = offset;
    state.frame_after_current = frame->next_frame;
    state.frame_before_current = frame->prev_frame;
  }
  return frame;
}

int16_t apply_max_messages(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.max_messages == 0 || area->message_count < state.max_messages) return 0;
  bool locked_here = false;
  if (!area->locked) {
    squish_lock_area(area);
    locked_here = true;
  }
  int16_t result = 0;
  while (result == 0 && area->message_count >= state.max_messages) {
    result = squish_kill_message(area, state.skip_count + 1);
  }
  if (locked_here && squish_unlock_area(area) != 0) result = -1;
  return result;
}

namespace {

// A free frame that may be used: the right type and wholly inside the file.
// Its message lengths are left over from before and do not matter. A frame
// that does not pass only ends the search, so the code is left alone.
bool usable_free_frame(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame) {
  MsgFailureKept kept;
  return read_frame_in_file(area, offset, frame) == 0 && frame.frame_type == FRAME_FREE;
}

// True when the space [start, end) overlaps no message frame the index
// lists: none starts inside it, and the one that starts nearest below it
// ends at or before `start`. The index is read a window at a time.
bool clear_of_messages(AreaHandle* area, uint32_t start, uint64_t end) {
  SquishAreaState& state = squish_state(area);
  const int64_t held = index_entries_on_file(area);
  if (held < 0) return false;
  const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(held, area->message_count));
  std::vector<uint8_t> window(size_t{std::min(count, INDEX_WINDOW_ENTRIES)} * INDEX_ENTRY_SIZE);
  uint32_t below = 0;
  for (uint32_t from = 0; from < count;) {
    const uint32_t n = std::min(INDEX_WINDOW_ENTRIES, count - from);
    const size_t size = size_t{n} * INDEX_ENTRY_SIZE;
    if (state.index_file.read_at(uint64_t{from} * INDEX_ENTRY_SIZE, window.data(), size) != static_cast<long>(size)) {
      return false;
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t at = get_u32(window.data() + size_t{k} * INDEX_ENTRY_SIZE + index_offset::frame_offset);
      if (at >= start && at < end) return false;
      if (at < start && at > below) below = at;
    }
    from += n;
  }
  if (below == 0) return true;
  SquishFrameHeader frame;
  return read_frame_header(area, below, frame) == 0 &&
         uint64_t{below} + state.frame_header_length + frame.frame_length <= start;
}

// The free frame at `offset`, `length` bytes long with what was merged
// into it, may take a new message.
bool free_for_reuse(AreaHandle* area, uint32_t offset, uint64_t length) {
  MsgFailureKept kept;
  const uint64_t end = uint64_t{offset} + squish_state(area).frame_header_length + length;
  return data_file_reaches(area, end) && clear_of_messages(area, offset, end);
}

}  // namespace

int16_t find_frame(AreaHandle* area, uint32_t candidate, uint64_t space, uint32_t control_length,
                   uint32_t& offset, SquishFrameHeader& frame) {
  SquishAreaState& state = squish_state(area);
  const uint64_t limit = frame_walk_limit(area);
  uint64_t steps = 0;
  SquishFrameHeader a;
  while (candidate != 0 && usable_free_frame(area, candidate, a)) {
    if (++steps > limit) return msg_fail(ERR_BAD_FILE);
    uint64_t length = a.frame_length;
    uint32_t absorbed = 0;
    SquishFrameHeader b;
    while (length < space && a.next_frame == candidate + state.frame_header_length + length &&
           usable_free_frame(area, a.next_frame, b)) {
      if (++steps > limit) return msg_fail(ERR_BAD_FILE);
      length += state.frame_header_length + uint64_t{b.frame_length};
      absorbed = a.next_frame;
      a.next_frame = b.next_frame;
    }
    if (length >= space) {
      // A frame that is not really free is passed over for the end of the file.
      if (!free_for_reuse(area, candidate, length)) break;
      a.frame_length = static_cast<uint32_t>(length);
      if (absorbed != 0 && absorbed == state.last_free_frame) state.last_free_frame = candidate;
      offset = candidate;
      frame = a;
      return 0;
    }
    candidate = a.next_frame;
  }
  offset = state.end_of_data;
  frame = init_frame_header();
  frame.control_size = control_length;
  return 0;
}

int16_t release_frame(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame) {
  SquishAreaState& state = squish_state(area);
  if (state.first_free_frame == 0 || state.last_free_frame == 0) {
    state.first_free_frame = state.last_free_frame = offset;
    frame.next_frame = frame.prev_frame = 0;
  } else {
    frame.next_frame = 0;
    frame.prev_frame = state.last_free_frame;
    SquishFrameHeader scratch;
    if (set_frame_next(area, state.last_free_frame, scratch, offset) != 0) return -1;
    state.last_free_frame = offset;
  }
  frame.frame_type = FRAME_FREE;
  return write_frame_header(area, offset, frame);
}

}  // namespace tavo
