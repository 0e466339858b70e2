// The change marker and the roll-forward repair of an interrupted change
// (see squish_repair.h).
#include "squish/squish_repair.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/coding.h"
#include "platform/filesystem.h"
#include "squish/name_hash.h"
#include "squish/squish_index.h"
#include "squish/squish_state.h"

namespace tavo {

namespace {

constexpr size_t NAME_SIZE = 8;
// More names than the store ever makes at once; a longer marker is read this far.
constexpr size_t MAX_NAMES = 64;

using Names = std::vector<std::pair<uint32_t, uint32_t>>;

void remove_marker(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  state.marker_file.close();
  remove_file(state.marker_path);
  state.marker_made = false;
  state.named_frames.clear();
}

// The marker is made exclusively, never through a symbolic link; one left
// by a creation that was cut off is taken over, emptied.
File open_marker(const std::string& path) {
  File file = File::open(path, OpenMode::create_new);
  if (file.is_open() || file.error() != EEXIST) return file;
  file = File::open(path, OpenMode::read_write, OPEN_NO_FOLLOW | OPEN_REGULAR_ONLY);
  if (file.is_open()) file.truncate(0);
  return file;
}

// Writes the names over the marker's contents in one write, zeros behind
// them where the marker held more names before (a name of frame 0 names
// nothing): the marker never holds a name that is no longer in force.
void write_names(SquishAreaState& state) {
  if (!state.marker_file.is_open()) return;
  std::vector<uint8_t> bytes(std::max(state.named_frames.size() * NAME_SIZE, state.marker_length), 0);
  for (size_t i = 0; i < state.named_frames.size(); ++i) {
    put_u32(bytes.data() + i * NAME_SIZE, state.named_frames[i].first);
    put_u32(bytes.data() + i * NAME_SIZE + 4, state.named_frames[i].second);
  }
  state.marker_file.write_at(0, bytes.data(), bytes.size());
  state.marker_length = bytes.size();
}

Names read_names(const std::string& path) {
  Names names;
  File file = File::open(path, OpenMode::read, OPEN_NO_FOLLOW | OPEN_REGULAR_ONLY);
  if (!file.is_open()) return names;
  uint8_t bytes[MAX_NAMES * NAME_SIZE];
  long n = file.read_at(0, bytes, sizeof bytes);
  for (long at = 0; at + static_cast<long>(NAME_SIZE) <= n; at += NAME_SIZE) {
    if (get_u32(bytes + at) != 0) names.emplace_back(get_u32(bytes + at), get_u32(bytes + at + 4));
  }
  return names;
}

constexpr uint32_t NOT_KEPT = 0xFFFFFFFFu;

// One frame of the tiling, and what the repair makes of it: 16 bytes a
// frame, so that the list of a large base stays small (its headers are
// read again where they are written).
struct TiledFrame {
  uint32_t offset = 0;
  uint32_t next_frame = 0;     // of its header as found
  uint32_t kept_at = NOT_KEPT;  // its place among the messages kept
  bool candidate = false;      // a message frame the repair may keep
  bool indexed = false;        // kept with its index entry
  bool message = false;        // kept as a message
};

using Frames = std::vector<TiledFrame>;

TiledFrame* frame_at(Frames& frames, uint32_t offset) {
  auto f = std::lower_bound(frames.begin(), frames.end(), offset,
                            [](const TiledFrame& t, uint32_t o) { return t.offset < o; });
  return f != frames.end() && f->offset == offset ? &*f : nullptr;
}

// True when the space from `from` on is a new frame at the end whose header
// was never written: it lies at or behind where the base header says the
// data ends, and its frame header bytes are still zero. (The frame header
// is written before anything else of a new frame, so nothing behind it was
// written either; the space itself is not read, since it may be large.)
bool unwritten_tail(File& file, uint64_t from, uint64_t length, uint32_t end_of_data) {
  if (from < end_of_data) return false;
  uint8_t bytes[FRAME_HEADER_SIZE] = {};
  size_t n = static_cast<size_t>(std::min<uint64_t>(FRAME_HEADER_SIZE, length - from));
  if (file.read_at(from, bytes, n) != static_cast<long>(n)) return false;
  return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

bool lengths_fit(const SquishFrameHeader& frame) {
  return uint64_t{MESSAGE_HEADER_SIZE} + frame.control_size <= frame.message_length &&
         frame.message_length <= frame.frame_length;
}

// The frames that tile the data file from the end of the base header on,
// each a candidate when it is a message frame whose lengths fit. `end`
// becomes the end of the last one. False when the frames do not tile.
bool tile_frames(File& file, uint64_t length, const SquishBaseHeader& header, Frames& frames, uint64_t& end) {
  const uint16_t header_length = header.frame_header_length;
  uint64_t at = BASE_HEADER_SIZE;
  while (at < length) {
    uint8_t bytes[FRAME_HEADER_SIZE];
    SquishFrameHeader frame;
    bool whole = at + header_length <= length &&
                 file.read_at(at, bytes, sizeof bytes) == static_cast<long>(sizeof bytes);
    if (whole) frame = decode_frame_header(bytes);
    uint64_t next = at + header_length + frame.frame_length;
    if (!whole || frame.frame_id != SQUISH_FRAME_ID || next > length) {
      if (!unwritten_tail(file, at, length, header.end_of_data)) return false;
      break;
    }
    const bool candidate = frame.frame_type == FRAME_MESSAGE && lengths_fit(frame);
    frames.push_back(TiledFrame{static_cast<uint32_t>(at), frame.next_frame, NOT_KEPT, candidate, false, false});
    at = next;
  }
  end = at;
  return true;
}

// The index entries that name a candidate frame, in index order with
// rising UIDs, each frame once; those frames become indexed. The index is
// read a window at a time.
bool kept_entries(File& index, Frames& frames, std::vector<SquishIndexEntry>& kept) {
  std::vector<uint8_t> window(size_t{INDEX_WINDOW_ENTRIES} * INDEX_ENTRY_SIZE);
  uint32_t last_uid = 0;
  for (uint64_t at = 0;; at += window.size()) {
    long n = index.read_at(at, window.data(), window.size());
    if (n < 0) return false;
    for (long i = 0; i + static_cast<long>(INDEX_ENTRY_SIZE) <= n; i += INDEX_ENTRY_SIZE) {
      SquishIndexEntry entry = decode_index_entry(window.data() + i);
      TiledFrame* frame = entry.frame_offset == 0 ? nullptr : frame_at(frames, entry.frame_offset);
      if (frame == nullptr || !frame->candidate || frame->indexed || entry.uid <= last_uid) continue;
      frame->indexed = true;
      kept.push_back(entry);
      last_uid = entry.uid;
    }
    if (n < static_cast<long>(window.size())) return true;
  }
}

// A new message's named frame is no candidate: it is never kept.
void give_up_new_messages(Frames& frames, const Names& names) {
  for (const auto& [written, replaced] : names) {
    TiledFrame* frame = frame_at(frames, written);
    if (frame != nullptr && replaced == 0) frame->candidate = false;
  }
}

// Of a replacement, the new frame is kept when the index lists it, and
// then the frame it replaced is given up; else the new frame is.
void settle_replacements(Frames& frames, const Names& names, std::vector<SquishIndexEntry>& kept) {
  for (const auto& [written, replaced] : names) {
    TiledFrame* frame = frame_at(frames, written);
    if (replaced == 0 || frame == nullptr) continue;
    TiledFrame* given_up = frame->indexed ? frame_at(frames, replaced) : frame;
    if (given_up == nullptr) continue;
    given_up->candidate = false;
    if (given_up->indexed) {
      const uint32_t offset = given_up->offset;
      kept.erase(std::remove_if(kept.begin(), kept.end(),
                                [offset](const SquishIndexEntry& e) { return e.frame_offset == offset; }),
                 kept.end());
      given_up->indexed = false;
    }
  }
}

// The name hash for a message frame the index misses, from its header.
uint32_t hash_of_frame(File& file, const TiledFrame& frame, uint16_t header_length) {
  uint8_t bytes[header_offset::to_name + TO_NAME_SIZE] = {};
  file.read_at(uint64_t{frame.offset} + header_length, bytes, sizeof bytes);
  std::string to = get_text(bytes + header_offset::to_name, TO_NAME_SIZE - 1);
  uint32_t hash = squish_hash(to);
  return (get_u32(bytes + header_offset::attributes) & ATTR_RECEIVED) ? hash | INDEX_RECEIVED_BIT : hash;
}

// Candidates the index does not list follow the listed ones with new
// UIDs: first those the message chain reaches, in its order, then the
// rest in file order.
void add_unlisted(File& file, Frames& frames, const SquishBaseHeader& header,
                  std::vector<SquishIndexEntry>& kept) {
  uint32_t next_uid = std::max<uint32_t>(header.next_uid, kept.empty() ? 1 : kept.back().uid + 1);
  auto add = [&](TiledFrame& frame) {
    if (!frame.candidate || frame.indexed || frame.message) return;
    frame.message = true;
    const uint32_t hash = hash_of_frame(file, frame, header.frame_header_length);
    kept.push_back(SquishIndexEntry{frame.offset, next_uid++, hash});
  };
  uint32_t at = header.first_frame;
  for (size_t steps = 0; at != 0 && steps < frames.size(); ++steps) {
    TiledFrame* frame = frame_at(frames, at);
    if (frame == nullptr) break;
    add(*frame);
    at = frame->next_frame;
  }
  for (TiledFrame& frame : frames) add(frame);
  for (TiledFrame& frame : frames) frame.message = frame.message || frame.indexed;
}

bool same_frame(const SquishFrameHeader& a, const SquishFrameHeader& b) {
  return a.next_frame == b.next_frame && a.prev_frame == b.prev_frame && a.message_length == b.message_length &&
         a.control_size == b.control_size && a.frame_type == b.frame_type;
}

// Reads the frame header at `offset`.
bool read_frame_header(File& file, uint32_t offset, SquishFrameHeader& frame) {
  uint8_t bytes[FRAME_HEADER_SIZE];
  if (file.read_at(offset, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) return false;
  frame = decode_frame_header(bytes);
  return true;
}

// Writes `wanted` at `offset` unless the header `found` there is the same.
bool write_if_changed(File& file, uint32_t offset, const SquishFrameHeader& wanted, const SquishFrameHeader& found) {
  if (same_frame(wanted, found)) return true;
  uint8_t bytes[FRAME_HEADER_SIZE];
  encode_frame_header(wanted, bytes);
  return file.write_at(offset, bytes, sizeof bytes) == static_cast<long>(sizeof bytes);
}

// Writes the frame headers of both chains: the messages in the order kept,
// every other frame free, in file order. Each header is read again and
// written only where it changes; a free frame's waits for the next free
// one, which its link leads to.
bool relink_frames(File& file, Frames& frames, const std::vector<SquishIndexEntry>& kept,
                   uint32_t& first_free, uint32_t& last_free) {
  for (size_t i = 0; i < kept.size(); ++i) frame_at(frames, kept[i].frame_offset)->kept_at = static_cast<uint32_t>(i);
  first_free = last_free = 0;
  SquishFrameHeader free_found, free_wanted;  // of the free frame at last_free
  for (const TiledFrame& f : frames) {
    SquishFrameHeader found;
    if (!read_frame_header(file, f.offset, found)) return false;
    SquishFrameHeader wanted = found;
    if (f.message) {
      wanted.prev_frame = f.kept_at == 0 ? 0 : kept[f.kept_at - 1].frame_offset;
      wanted.next_frame = f.kept_at + 1 == kept.size() ? 0 : kept[f.kept_at + 1].frame_offset;
      if (!write_if_changed(file, f.offset, wanted, found)) return false;
      continue;
    }
    wanted.frame_type = FRAME_FREE;
    if (wanted.message_length > wanted.frame_length || wanted.control_size > wanted.message_length) {
      wanted.message_length = wanted.control_size = 0;
    }
    wanted.prev_frame = last_free;
    wanted.next_frame = 0;
    if (last_free != 0) {
      free_wanted.next_frame = f.offset;
      if (!write_if_changed(file, last_free, free_wanted, free_found)) return false;
    }
    if (first_free == 0) first_free = f.offset;
    last_free = f.offset;
    free_found = found;
    free_wanted = wanted;
  }
  return last_free == 0 || write_if_changed(file, last_free, free_wanted, free_found);
}

// Writes `kept` as the index from its first entry on and zeros behind it
// up to the old length, a window at a time, writing only windows that change.
bool write_index(File& index, const std::vector<SquishIndexEntry>& kept, uint64_t old_length) {
  const uint64_t total = std::max<uint64_t>(uint64_t{kept.size()} * INDEX_ENTRY_SIZE, old_length);
  const size_t window_size = size_t{INDEX_WINDOW_ENTRIES} * INDEX_ENTRY_SIZE;
  std::vector<uint8_t> wanted(window_size), present(window_size);
  for (uint64_t at = 0; at < total; at += window_size) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(window_size, total - at));
    std::fill(wanted.begin(), wanted.end(), 0);
    for (size_t i = 0; i * INDEX_ENTRY_SIZE < size; ++i) {
      const uint64_t k = at / INDEX_ENTRY_SIZE + i;
      if (k < kept.size() && (i + 1) * INDEX_ENTRY_SIZE <= size) {
        encode_index_entry(kept[static_cast<size_t>(k)], wanted.data() + i * INDEX_ENTRY_SIZE);
      }
    }
    std::fill(present.begin(), present.end(), 0);
    if (index.read_at(at, present.data(), size) < 0) return false;
    if (std::equal(wanted.begin(), wanted.begin() + static_cast<long>(size), present.begin())) continue;
    if (index.write_at(at, wanted.data(), size) != static_cast<long>(size)) return false;
  }
  return true;
}

int16_t repair_base(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  SquishBaseHeader header;
  int64_t length = state.data_file.size();
  if (length < 0) return data_read_failed(area, -1);
  if (length < static_cast<int64_t>(BASE_HEADER_SIZE) || length > static_cast<int64_t>(UINT32_MAX)) {
    return msg_fail(ERR_BAD_FILE);
  }
  if (read_base_header(area, header) != 0) return -1;
  if (header.frame_header_length < FRAME_HEADER_SIZE) return msg_fail(ERR_BAD_FILE);
  int64_t index_length = state.index_file.size();
  if (index_length < 0) return index_read_failed(area, -1);
  // Mostly a frame for each index entry, and a few free ones: room for
  // them from the start, so that the list does not grow by doubling.
  Frames frames;
  const uint64_t entries = static_cast<uint64_t>(index_length) / INDEX_ENTRY_SIZE;
  const uint64_t most_messages = static_cast<uint64_t>(length) / (FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE);
  frames.reserve(static_cast<size_t>(std::min<uint64_t>(entries + entries / 8 + 16, most_messages)));
  uint64_t end = 0;
  if (!tile_frames(state.data_file, static_cast<uint64_t>(length), header, frames, end)) {
    return msg_fail(ERR_BAD_FILE);
  }

  const Names names = read_names(state.marker_path);
  give_up_new_messages(frames, names);
  std::vector<SquishIndexEntry> kept;
  kept.reserve(static_cast<size_t>(
      std::count_if(frames.begin(), frames.end(), [](const TiledFrame& frame) { return frame.candidate; })));
  if (!kept_entries(state.index_file, frames, kept)) return index_read_failed(area, -1);
  settle_replacements(frames, names, kept);
  add_unlisted(state.data_file, frames, header, kept);
  // Free frames at the end of the file go: nothing is kept behind them.
  while (!frames.empty() && !frames.back().message) {
    end = frames.back().offset;
    frames.pop_back();
  }

  uint32_t first_free = 0, last_free = 0;
  if (!relink_frames(state.data_file, frames, kept, first_free, last_free)) return data_write_failed(area);
  if (!write_index(state.index_file, kept, static_cast<uint64_t>(index_length))) return index_write_failed(area);
  if (end < static_cast<uint64_t>(length)) {
    state.known_data_length = 0;
    if (!state.data_file.truncate(end)) return data_write_failed(area);
  }

  header.message_count = header.high_number = static_cast<uint32_t>(kept.size());
  header.first_frame = kept.empty() ? 0 : kept.front().frame_offset;
  header.last_frame = kept.empty() ? 0 : kept.back().frame_offset;
  header.first_free_frame = first_free;
  header.last_free_frame = last_free;
  header.end_of_data = static_cast<uint32_t>(end);
  if (!kept.empty() && header.next_uid <= kept.back().uid) header.next_uid = kept.back().uid + 1;
  uint8_t bytes[BASE_HEADER_SIZE];
  encode_base_header(header, bytes);
  if (state.data_file.write_at(0, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
    return data_write_failed(area);
  }
  if (!state.data_file.flush_to_disk()) return data_write_failed(area);
  if (!state.index_file.flush_to_disk()) return index_write_failed(area);
  // The handle takes the repaired header as it stands: nothing of its own
  // is pending any more.
  const std::string base_path = state.base_path;
  state_from_header(area, header);
  state.base_path = base_path;
  state.last_seen_header = header;
  state.searched_entry.reset();
  return 0;
}

}  // namespace

std::string change_marker_path(const std::string& index_path) {
  std::string marker = index_path;
  char& last = marker.back();
  if (last == 'i' || last == 'I') {
    last = last == 'i' ? 'r' : 'R';
  } else {
    marker += ".sqr";
  }
  return marker;
}

bool change_marker_exists(AreaHandle* area) { return path_exists(squish_state(area).marker_path); }

int squish_change_pending(const std::string& index_path) {
  return path_exists(change_marker_path(index_path)) ? 1 : 0;
}

void begin_change(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  // A marker left for the repair is never taken over.
  if (!state.marker_made && !state.repair_needed) {
    // Without a marker (a directory we may not write in) the change is
    // still made; it just cannot be repaired should it be cut off.
    state.marker_file = open_marker(state.marker_path);
    state.marker_length = 0;
    state.marker_made = true;
  }
  ++state.change_depth;
}

void change_failed(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (!state.marker_made) return;
  state.marker_file.close();
  state.marker_made = false;
  state.named_frames.clear();
  state.repair_needed = true;
}

void end_change(AreaHandle* area, bool complete) {
  SquishAreaState& state = squish_state(area);
  if (!complete) change_failed(area);
  if (state.change_depth > 0) --state.change_depth;
  if (state.change_depth == 0 && !area->locked && state.marker_made) remove_marker(area);
}

void changes_complete(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.change_depth == 0 && state.marker_made) remove_marker(area);
}

void name_frame(AreaHandle* area, uint32_t frame, uint32_t replaced) {
  SquishAreaState& state = squish_state(area);
  if (!state.marker_made) return;
  state.named_frames.emplace_back(frame, replaced);
  write_names(state);
}

void unname_frame(AreaHandle* area, uint32_t frame) {
  SquishAreaState& state = squish_state(area);
  auto named = std::find_if(state.named_frames.begin(), state.named_frames.end(),
                            [frame](const auto& name) { return name.first == frame; });
  if (named == state.named_frames.end()) return;
  state.named_frames.erase(named);
  write_names(state);
}

bool change_allowed(AreaHandle* area) { return !squish_state(area).repair_needed || msg_failed(ERR_BAD_FILE); }

int16_t repair_if_interrupted(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.marker_made) return 0;
  if (change_marker_exists(area)) {
    if (repair_base(area) != 0) return -1;
    remove_marker(area);
  }
  state.repair_needed = false;
  return 0;
}

}  // namespace tavo
