// Index entries on file or in memory, numbers and UIDs, the high-water mark.
#include "squish/squish_index.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "squish/squish_state.h"

namespace tavo {

namespace {

bool index_in_memory(AreaHandle* area) { return area->locked && squish_state(area).index_loaded; }

uint64_t entry_offset(uint32_t position) { return static_cast<uint64_t>(position) * INDEX_ENTRY_SIZE; }

// Entries are replaced or appended, never written past the end of the
// file: a message count in the header beyond the index must not make the
// file grow to what it claims.
int16_t write_entry_to_file(AreaHandle* area, const SquishIndexEntry& entry, uint32_t position) {
  File& file = squish_state(area).index_file;
  int64_t length = file.size();
  if (length < 0 || entry_offset(position) > static_cast<uint64_t>(length)) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  uint8_t bytes[INDEX_ENTRY_SIZE];
  encode_index_entry(entry, bytes);
  long n = file.write_at(entry_offset(position), bytes, sizeof bytes);
  if (n != static_cast<long>(sizeof bytes)) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  return 0;
}

// Grows the copy by one step; false when the memory cannot be had.
bool grow_index(SquishAreaState& state) {
  try {
    state.index_entries.resize(static_cast<size_t>(state.index_capacity) + INDEX_GROWTH, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  state.index_capacity += INDEX_GROWTH;
  return true;
}

// Once a search has narrowed to this many entries they are read at once.
constexpr uint32_t SEARCH_WINDOW = 256;

// The number an index walk from the first entry gives: the first entry
// whose UID is `uid`, or for UID_NEXT the first at or above it, or for
// UID_PREVIOUS the first nonzero one at or below it whose successor is
// above it (or that is the last).
uint32_t walk_index(const uint8_t* entries, uint32_t count, uint32_t message_count, uint32_t uid,
                    uint16_t how) {
  auto uid_at = [&](uint32_t i) { return decode_index_entry(entries + entry_offset(i)).uid; };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t u = uid_at(i);
    bool last = i + 1 == message_count || i + 1 >= count;
    if (u == uid || (how == UID_NEXT && u >= uid) ||
        (how == UID_PREVIOUS && u != 0 && u <= uid && (last || uid_at(i + 1) > uid))) {
      return i + 1;
    }
  }
  return 0;
}

// The entry among [lo, hi) where `uid` most likely stands, on a straight
// line between the UIDs known around the range: low_uid just before lo and
// high_uid at hi. Past the last entry the UID the base gives out next
// stands in for high_uid (UIDs are given out one by one).
uint32_t likely_position(uint32_t lo, uint32_t hi, uint64_t low_uid, uint64_t high_uid, uint32_t count,
                         uint32_t next_uid, uint32_t uid) {
  if (hi == count) high_uid = next_uid;
  if (uid <= low_uid) return lo;
  if (uid >= high_uid) return hi - 1;
  // Positions counted from lo - 1, where low_uid stands.
  const uint64_t span = uint64_t{hi} - lo + 1;
  const uint64_t step = (uid - low_uid) * span / (high_uid - low_uid);
  return static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{lo} + step, uint64_t{lo} + 1, hi) - 1);
}

std::optional<uint32_t> search_rising_index(AreaHandle* area, uint32_t uid, uint16_t how) {
  SquishAreaState& state = squish_state(area);
  File& file = state.index_file;
  // The entries the header counts. The file is not asked for its length:
  // a read of entries it does not hold comes back short, and an index that
  // holds fewer than the header counts is walked.
  const uint32_t count = area->message_count;
  // The first entry at or above `uid` is in [lo, hi]. low_uid stands at
  // lo - 1 (0 before the first entry), high_uid at hi (2^32 past the last).
  uint32_t lo = 0, hi = count;
  uint64_t low_uid = 0, high_uid = uint64_t{UINT32_MAX} + 1;
  uint8_t bytes[SEARCH_WINDOW * INDEX_ENTRY_SIZE];
  uint32_t bytes_from = 0, bytes_held = 0;  // the entries in `bytes`
  auto uid_at = [&](uint32_t i) -> uint64_t { return decode_index_entry(bytes + entry_offset(i)).uid; };
  // Windows of entries around where the UID most likely stands, or around
  // the middle when the last window did not halve the range, until the
  // range fits one window.
  bool halve = false;
  for (int steps = 0; hi - lo > SEARCH_WINDOW; ++steps) {
    if (steps == 32) return std::nullopt;
    const uint32_t span = hi - lo;
    const uint32_t centre = halve ? lo + span / 2
                                  : likely_position(lo, hi, low_uid, high_uid, count, state.next_uid, uid);
    const uint32_t start = std::clamp(centre > SEARCH_WINDOW / 2 ? centre - SEARCH_WINDOW / 2 : 0, lo,
                                      hi - SEARCH_WINDOW);
    if (file.read_once_at(entry_offset(start), bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
      return std::nullopt;
    }
    bytes_from = start;
    bytes_held = SEARCH_WINDOW;
    const uint32_t end = start + SEARCH_WINDOW;
    if (uid_at(0) < low_uid + (start - lo) + 1 || uid_at(SEARCH_WINDOW - 1) + (hi - end + 1) > high_uid) {
      return std::nullopt;
    }
    for (uint32_t k = 1; k < SEARCH_WINDOW; ++k) {
      if (uid_at(k) <= uid_at(k - 1)) return std::nullopt;
    }
    uint32_t i = 0;
    while (i < SEARCH_WINDOW && uid_at(i) < uid) ++i;
    if (i == 0) {
      hi = start;
      high_uid = uid_at(0);
    } else if (i == SEARCH_WINDOW) {
      lo = end;
      low_uid = uid_at(SEARCH_WINDOW - 1);
    } else {
      lo = hi = start + i;
      low_uid = uid_at(i - 1);
      high_uid = uid_at(i);
    }
    halve = hi - lo > span / 2;
  }
  const uint32_t window = hi - lo;
  const size_t window_bytes = size_t{window} * INDEX_ENTRY_SIZE;
  if (window > 0) {
    if (file.read_once_at(entry_offset(lo), bytes, window_bytes) != static_cast<long>(window_bytes)) {
      return std::nullopt;
    }
    bytes_from = lo;
    bytes_held = window;
  }
  uint32_t first_at_or_above = hi;
  uint64_t found_uid = high_uid;
  uint64_t previous = low_uid;
  for (uint32_t i = 0; i < window; ++i) {
    const uint64_t u = decode_index_entry(bytes + entry_offset(i)).uid;
    if (u <= previous) return std::nullopt;
    if (u >= uid && first_at_or_above == hi) {
      first_at_or_above = lo + i;
      found_uid = u;
    }
    previous = u;
  }
  if (previous >= high_uid) return std::nullopt;
  const bool found = first_at_or_above < count;
  uint32_t number = 0;
  if (found && found_uid == uid) {
    number = first_at_or_above + 1;
  } else if (how == UID_NEXT) {
    number = found ? first_at_or_above + 1 : 0;
  } else if (how == UID_PREVIOUS) {
    number = first_at_or_above;  // the one before, or 0 when none
  }
  if (number != 0 && number - 1 >= bytes_from && number - 1 < bytes_from + bytes_held) {
    state.searched_entry.emplace(number - 1, decode_index_entry(bytes + entry_offset(number - 1 - bytes_from)));
  }
  return number;
}

}  // namespace

int16_t load_index(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  state.searched_entry.reset();
  int64_t length = state.index_file.size();
  if (length < 0 || static_cast<uint64_t>(length) > UINT32_MAX - INDEX_GROWTH) {
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  auto used = static_cast<uint32_t>(length);
  try {
    state.index_entries.assign(static_cast<size_t>(used) + INDEX_GROWTH, 0);
  } catch (const std::bad_alloc&) {
    last_msg_error = ERR_NO_MEMORY;
    return -1;
  }
  if (used > 0 && state.index_file.read_at(0, state.index_entries.data(), used) != static_cast<long>(used)) {
    drop_index(area);
    last_msg_error = ERR_BAD_FILE;
    return -1;
  }
  state.index_used = state.index_extent = state.index_dirty_from = used;
  state.index_capacity = used + INDEX_GROWTH;
  state.index_loaded = true;
  return 0;
}

int16_t flush_index(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (!state.index_loaded) return -1;
  int16_t result = 0;
  if (state.index_dirty_from < state.index_extent) {
    size_t size = state.index_extent - state.index_dirty_from;
    long n = state.index_file.write_at(state.index_dirty_from,
                                       state.index_entries.data() + state.index_dirty_from, size);
    if (n != static_cast<long>(size)) {
      last_msg_error = ERR_BAD_FILE;
      result = -1;
    }
  }
  state.index_file.flush_to_disk();
  drop_index(area);
  if (result == 0) state.freed_before_flush.clear();
  return result;
}

void drop_index(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  state.index_entries.clear();
  state.index_entries.shrink_to_fit();
  state.index_loaded = false;
  state.index_capacity = state.index_used = state.index_extent = state.index_dirty_from = 0;
}

int16_t read_index_entry(AreaHandle* area, uint32_t position, SquishIndexEntry& entry) {
  SquishAreaState& state = squish_state(area);
  uint64_t at = entry_offset(position);
  std::optional<std::pair<uint32_t, SquishIndexEntry>> searched = std::exchange(state.searched_entry, std::nullopt);
  if (searched && searched->first == position && !index_in_memory(area)) {
    entry = searched->second;
  } else if (index_in_memory(area)) {
    if (at + INDEX_ENTRY_SIZE > state.index_used) {
      last_msg_error = ERR_NO_ENTRY;
      return -1;
    }
    entry = decode_index_entry(state.index_entries.data() + at);
  } else {
    uint8_t bytes[INDEX_ENTRY_SIZE];
    if (state.index_file.read_at(at, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
      last_msg_error = ERR_BAD_FILE;
      return -1;
    }
    entry = decode_index_entry(bytes);
  }
  return entry.frame_offset == 0 ? -1 : 0;
}

int16_t write_index_entry(AreaHandle* area, const SquishIndexEntry& entry, uint32_t position) {
  SquishAreaState& state = squish_state(area);
  state.searched_entry.reset();
  if (!index_in_memory(area)) return write_entry_to_file(area, entry, position);
  uint64_t at = entry_offset(position);
  if (at > state.index_used) return -1;  // entries are replaced or appended, never written past a gap
  if (at + INDEX_ENTRY_SIZE > state.index_capacity && !grow_index(state)) {
    // No memory for a larger copy: write what we have, stop holding the
    // index (and the lock) and go on with the file.
    flush_index(area);
    squish_unlock_area(area);
    return write_entry_to_file(area, entry, position);
  }
  encode_index_entry(entry, state.index_entries.data() + at);
  auto end = static_cast<uint32_t>(at + INDEX_ENTRY_SIZE);
  state.index_used = std::max(state.index_used, end);
  state.index_extent = std::max(state.index_extent, end);
  state.index_dirty_from = std::min(state.index_dirty_from, static_cast<uint32_t>(at));
  return 0;
}

bool remove_loaded_entry(AreaHandle* area, uint32_t position) {
  SquishAreaState& state = squish_state(area);
  uint64_t at = entry_offset(position);
  if (!state.index_loaded || at + INDEX_ENTRY_SIZE > state.index_used) return false;
  uint8_t* base = state.index_entries.data();
  std::memmove(base + at, base + at + INDEX_ENTRY_SIZE, state.index_used - at - INDEX_ENTRY_SIZE);
  std::memset(base + state.index_used - INDEX_ENTRY_SIZE, 0, INDEX_ENTRY_SIZE);
  state.index_used -= INDEX_ENTRY_SIZE;
  state.index_dirty_from = 0;
  return true;
}

uint32_t squish_number_to_uid(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return 0xFFFFFFFFu;
  if (number == 0) return 0;
  SquishIndexEntry entry;
  if (read_index_entry(area, number - 1, entry) != 0) return 0;
  return entry.uid;
}

uint32_t squish_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how) {
  if (!validate_area(area)) return 0;
  if (uid == 0) return 0;
  SquishAreaState& state = squish_state(area);
  state.searched_entry.reset();
  if (!area->locked) {
    if (std::optional<uint32_t> number = search_rising_index(area, uid, how)) return *number;
    if (load_index(area) != 0) return 0;
  }
  uint32_t held = state.index_used / INDEX_ENTRY_SIZE;
  uint32_t count = std::min(area->message_count, held);
  uint32_t result = walk_index(state.index_entries.data(), count, area->message_count, uid, how);
  if (!area->locked) drop_index(area);
  return result;
}

uint32_t squish_get_high_water(AreaHandle* area) {
  if (!validate_area(area)) return 0;
  return squish_uid_to_number(area, area->high_water, UID_PREVIOUS);
}

int16_t squish_set_high_water(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return 0;
  area->high_water = squish_number_to_uid(area, number);
  return 0;
}

}  // namespace tavo
