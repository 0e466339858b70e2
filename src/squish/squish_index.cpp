// Index entries on file, numbers and UIDs, the high-water mark.
#include "squish/squish_index.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/coding.h"
#include "squish/squish_state.h"

namespace tavo {

namespace {

uint64_t entry_offset(uint32_t position) { return static_cast<uint64_t>(position) * INDEX_ENTRY_SIZE; }

// The window buffer of the area, sized for INDEX_WINDOW_ENTRIES entries.
uint8_t* index_window(AreaHandle* area) {
  std::vector<uint8_t>& window = squish_state(area).index_window;
  if (window.empty()) window.resize(size_t{INDEX_WINDOW_ENTRIES} * INDEX_ENTRY_SIZE);
  return window.data();
}

// Writes `size` bytes at `offset` of the index file; -1 with the cause
// when they do not all arrive.
int16_t write_index_bytes(AreaHandle* area, uint64_t offset, const uint8_t* bytes, size_t size) {
  SquishAreaState& state = squish_state(area);
  state.index_changed = true;
  if (state.index_file.write_at(offset, bytes, size) == static_cast<long>(size)) return 0;
  return index_write_failed(area);
}

// Reads `count` whole entries from `position` into `bytes`; false
// (ERR_BAD_FILE) unless all arrive.
bool read_entries(AreaHandle* area, uint32_t position, uint32_t count, uint8_t* bytes) {
  const size_t size = size_t{count} * INDEX_ENTRY_SIZE;
  const long got = squish_state(area).index_file.read_at(entry_offset(position), bytes, size);
  if (got == static_cast<long>(size)) return true;
  index_read_failed(area, got);
  return false;
}

bool all_zero(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Once a search has narrowed to this many entries they are read at once.
constexpr uint32_t SEARCH_WINDOW = 256;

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

int16_t read_index_entry(AreaHandle* area, uint32_t position, SquishIndexEntry& entry) {
  SquishAreaState& state = squish_state(area);
  std::optional<std::pair<uint32_t, SquishIndexEntry>> searched = std::exchange(state.searched_entry, std::nullopt);
  if (searched && searched->first == position) {
    entry = searched->second;
  } else {
    uint8_t bytes[INDEX_ENTRY_SIZE];
    long n = state.index_file.read_at(entry_offset(position), bytes, sizeof bytes);
    if (n == 0) return msg_fail(ERR_NO_ENTRY);
    if (n != static_cast<long>(sizeof bytes)) return index_read_failed(area, n);
    entry = decode_index_entry(bytes);
  }
  // An entry of frame 0 names no message. It has no system cause; the
  // code is left as it was.
  return entry.frame_offset == 0 ? msg_fail(last_msg_error) : 0;
}

// Entries are replaced or appended, never written past the end of the
// file: a message count in the header beyond the index must not make the
// file grow to what it claims.
int16_t write_index_entry(AreaHandle* area, const SquishIndexEntry& entry, uint32_t position) {
  SquishAreaState& state = squish_state(area);
  state.searched_entry.reset();
  int64_t length = state.index_file.size();
  if (length < 0) return index_read_failed(area, -1);
  if (entry_offset(position) > static_cast<uint64_t>(length)) return msg_fail(ERR_BAD_FILE);
  uint8_t bytes[INDEX_ENTRY_SIZE];
  encode_index_entry(entry, bytes);
  return write_index_bytes(area, entry_offset(position), bytes, sizeof bytes);
}

int16_t write_index_hash(AreaHandle* area, uint32_t position, uint32_t name_hash) {
  squish_state(area).searched_entry.reset();
  uint8_t bytes[4];
  put_u32(bytes, name_hash);
  return write_index_bytes(area, entry_offset(position) + index_offset::name_hash, bytes, sizeof bytes);
}

int64_t index_entries_on_file(AreaHandle* area) {
  int64_t length = squish_state(area).index_file.size();
  return length < 0 ? -1 : length / static_cast<int64_t>(INDEX_ENTRY_SIZE);
}

// The entries behind `position` are read a window at a time and written
// back one place lower. A window of zero entries (the tail a deletion
// leaves) changes only the place just below it, which is written alone.
int16_t remove_index_entry(AreaHandle* area, uint32_t position) {
  SquishAreaState& state = squish_state(area);
  state.searched_entry.reset();
  const int64_t held = index_entries_on_file(area);
  if (held < 0 || position >= held) return msg_fail(ERR_BAD_FILE);
  const auto count = static_cast<uint32_t>(std::min<int64_t>(held, UINT32_MAX));
  uint8_t* window = index_window(area);
  bool below_is_zero = false;  // the place just below the window holds a zero entry
  for (uint32_t from = position + 1; from < count;) {
    const uint32_t n = std::min(INDEX_WINDOW_ENTRIES, count - from);
    const size_t size = size_t{n} * INDEX_ENTRY_SIZE;
    if (!read_entries(area, from, n, window)) return -1;
    const bool zero = all_zero(window, size);
    if (!(zero && below_is_zero) &&
        write_index_bytes(area, entry_offset(from - 1), window, zero ? INDEX_ENTRY_SIZE : size) != 0) {
      return -1;
    }
    below_is_zero = all_zero(window + size - INDEX_ENTRY_SIZE, INDEX_ENTRY_SIZE);
    from += n;
  }
  if (below_is_zero && count > position + 1) return 0;
  const uint8_t zero_entry[INDEX_ENTRY_SIZE] = {};
  return write_index_bytes(area, entry_offset(count - 1), zero_entry, sizeof zero_entry);
}

int16_t flush_index(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (!state.index_changed) return 0;
  if (!state.index_file.flush_to_disk()) return index_write_failed(area);
  state.index_changed = false;
  return 0;
}

bool cut_index_back(AreaHandle* area, uint64_t length) {
  squish_state(area).searched_entry.reset();
  return squish_state(area).index_file.truncate(length);
}

// The walk reads the entries a window at a time. Whether an entry is the
// one UID_PREVIOUS looks for depends on the entry behind it, so it is
// held as a candidate until that entry is read.
uint32_t walk_index_for_uid(AreaHandle* area, uint32_t uid, uint16_t how) {
  const int64_t held = index_entries_on_file(area);
  if (held <= 0) return 0;
  const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(held, area->message_count));
  uint8_t* window = index_window(area);
  uint32_t candidate = 0;  // a number for UID_PREVIOUS, if the entry behind it is above `uid`
  for (uint32_t from = 0; from < count;) {
    const uint32_t n = std::min(INDEX_WINDOW_ENTRIES, count - from);
    if (!read_entries(area, from, n, window)) return 0;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t u = get_u32(window + entry_offset(k) + index_offset::uid);
      if (candidate != 0 && u > uid) return candidate;
      candidate = 0;
      if (u == uid || (how == UID_NEXT && u >= uid)) return from + k + 1;
      if (how == UID_PREVIOUS && u != 0 && u <= uid) candidate = from + k + 1;
    }
    from += n;
  }
  return candidate;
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
  squish_state(area).searched_entry.reset();
  if (std::optional<uint32_t> number = search_rising_index(area, uid, how)) return *number;
  return walk_index_for_uid(area, uid, how);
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
