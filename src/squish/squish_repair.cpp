// The change marker and the roll-forward repair of an interrupted change
// (see squish_repair.h).
#include "squish/squish_repair.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "squish/squish_state.h"

namespace tavo {

namespace {

void remove_marker(AreaHandle* area) {
  remove_file(squish_state(area).marker_path);
  squish_state(area).marker_made = false;
}

// One frame of the tiling, and what the repair makes of it.
struct TiledFrame {
  uint32_t offset = 0;
  SquishFrameHeader header;
  bool message = false;  // kept as a message
};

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

// The frames that tile the data file from the end of the base header on.
// `end` becomes the end of the last one. False when the frames do not tile.
bool tile_frames(File& file, uint64_t length, const SquishBaseHeader& header, std::vector<TiledFrame>& frames,
                 uint64_t& end) {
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
    frames.push_back(TiledFrame{static_cast<uint32_t>(at), frame, false});
    at = next;
  }
  end = at;
  return true;
}

bool lengths_fit(const SquishFrameHeader& frame) {
  return uint64_t{MESSAGE_HEADER_SIZE} + frame.control_size <= frame.message_length &&
         frame.message_length <= frame.frame_length;
}

// The index entries that name a message frame of the tiling, in index
// order with rising UIDs, each frame once. Marks those frames as messages.
std::vector<SquishIndexEntry> kept_entries(const std::vector<uint8_t>& index, std::vector<TiledFrame>& frames) {
  std::vector<SquishIndexEntry> kept;
  uint32_t last_uid = 0;
  for (size_t at = 0; at + INDEX_ENTRY_SIZE <= index.size(); at += INDEX_ENTRY_SIZE) {
    SquishIndexEntry entry = decode_index_entry(index.data() + at);
    if (entry.frame_offset == 0 || entry.uid <= last_uid) continue;
    auto frame = std::lower_bound(frames.begin(), frames.end(), entry.frame_offset,
                                  [](const TiledFrame& f, uint32_t offset) { return f.offset < offset; });
    if (frame == frames.end() || frame->offset != entry.frame_offset || frame->message ||
        frame->header.frame_type != FRAME_MESSAGE || !lengths_fit(frame->header)) {
      continue;
    }
    frame->message = true;
    kept.push_back(entry);
    last_uid = entry.uid;
  }
  return kept;
}

bool same_frame(const SquishFrameHeader& a, const SquishFrameHeader& b) {
  return a.next_frame == b.next_frame && a.prev_frame == b.prev_frame && a.message_length == b.message_length &&
         a.control_size == b.control_size && a.frame_type == b.frame_type;
}

// Writes the frame headers of both chains: the messages in index order,
// every other frame free, in file order. Only headers that change are written.
bool relink_frames(File& file, std::vector<TiledFrame>& frames, const std::vector<SquishIndexEntry>& kept,
                   uint32_t& first_free, uint32_t& last_free) {
  std::vector<SquishFrameHeader> wanted;
  wanted.reserve(frames.size());
  for (const TiledFrame& f : frames) wanted.push_back(f.header);
  auto wanted_at = [&](uint32_t offset) -> SquishFrameHeader& {
    auto f = std::lower_bound(frames.begin(), frames.end(), offset,
                              [](const TiledFrame& t, uint32_t o) { return t.offset < o; });
    return wanted[static_cast<size_t>(f - frames.begin())];
  };
  for (size_t i = 0; i < kept.size(); ++i) {
    SquishFrameHeader& w = wanted_at(kept[i].frame_offset);
    w.prev_frame = i == 0 ? 0 : kept[i - 1].frame_offset;
    w.next_frame = i + 1 == kept.size() ? 0 : kept[i + 1].frame_offset;
  }
  first_free = last_free = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].message) continue;
    SquishFrameHeader& w = wanted[i];
    w.frame_type = FRAME_FREE;
    if (w.message_length > w.frame_length || w.control_size > w.message_length) {
      w.message_length = w.control_size = 0;
    }
    w.prev_frame = last_free;
    w.next_frame = 0;
    if (last_free != 0) wanted_at(last_free).next_frame = frames[i].offset;
    if (first_free == 0) first_free = frames[i].offset;
    last_free = frames[i].offset;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    if (same_frame(wanted[i], frames[i].header)) continue;
    uint8_t bytes[FRAME_HEADER_SIZE];
    encode_frame_header(wanted[i], bytes);
    if (file.write_at(frames[i].offset, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) return false;
    frames[i].header = wanted[i];
  }
  return true;
}

int16_t repair_base(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  SquishBaseHeader header;
  int64_t length = state.data_file.size();
  if (length < static_cast<int64_t>(BASE_HEADER_SIZE) || length > static_cast<int64_t>(UINT32_MAX) ||
      read_base_header(area, header) != 0 || header.frame_header_length < FRAME_HEADER_SIZE) {
    return bad_file();
  }
  std::vector<TiledFrame> frames;
  uint64_t end = 0;
  if (!tile_frames(state.data_file, static_cast<uint64_t>(length), header, frames, end)) {
    return bad_file();
  }
  int64_t index_length = state.index_file.size();
  if (index_length < 0 || index_length > static_cast<int64_t>(UINT32_MAX)) return bad_file();
  std::vector<uint8_t> index(static_cast<size_t>(index_length));
  if (!index.empty() && state.index_file.read_at(0, index.data(), index.size()) != index_length) {
    return bad_file();
  }
  std::vector<SquishIndexEntry> kept = kept_entries(index, frames);

  uint32_t first_free = 0, last_free = 0;
  if (!relink_frames(state.data_file, frames, kept, first_free, last_free)) return bad_file();
  std::vector<uint8_t> compact(index.size(), 0);
  for (size_t i = 0; i < kept.size(); ++i) encode_index_entry(kept[i], compact.data() + i * INDEX_ENTRY_SIZE);
  if (compact != index && state.index_file.write_at(0, compact.data(), compact.size()) != index_length) {
    return bad_file();
  }
  if (end < static_cast<uint64_t>(length)) {
    state.known_data_length = 0;
    if (!state.data_file.truncate(end)) return bad_file();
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
  if (state.data_file.write_at(0, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) return bad_file();
  state.data_file.flush_to_disk();
  state.index_file.flush_to_disk();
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
  if (!state.marker_made) {
    // Without a marker (a directory we may not write in) the change is
    // still made; it just cannot be repaired should it be cut off.
    File::open(state.marker_path, OpenMode::create);
    state.marker_made = true;
  }
  ++state.change_depth;
}

void end_change(AreaHandle* area, bool complete) {
  SquishAreaState& state = squish_state(area);
  if (!complete) state.marker_made = false;  // no longer ours: left for the next lock
  if (state.change_depth > 0) --state.change_depth;
  if (state.change_depth == 0 && !area->locked && state.marker_made) remove_marker(area);
}

void changes_complete(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.change_depth == 0 && state.marker_made) remove_marker(area);
}

int16_t repair_if_interrupted(AreaHandle* area) {
  SquishAreaState& state = squish_state(area);
  if (state.marker_made) return 0;
  if (change_marker_exists(area)) {
    if (repair_base(area) != 0) return -1;
    remove_marker(area);
  }
  return 0;
}

}  // namespace tavo
