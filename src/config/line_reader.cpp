// The line reader: buffer handling and line splitting.
#include "config/line_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/filesystem.h"

namespace tavo {

namespace {

// Reads up to `size` bytes into the buffer at `at`; -1 on failure.
long refill(LineReader& r, size_t at, size_t size) {
  if (r.fail_reads) return -1;
  if (r.from_bytes) {
    size_t n = std::min(size, r.bytes.size() - r.bytes_position);
    std::memcpy(r.buffer.data() + at, r.bytes.data() + r.bytes_position, n);
    r.bytes_position += n;
    return static_cast<long>(n);
  }
  return r.handle.read(r.buffer.data() + at, size);
}

bool first_fill(LineReader& r) {
  long n = refill(r, 0, LINE_BUFFER_SIZE);
  if (n < 0) return false;
  r.length = static_cast<size_t>(n);
  r.buffer[r.length] = '\0';
  r.cursor = 0;
  return true;
}

size_t find_line_feed(const LineReader& r, size_t from) {
  const char* start = r.buffer.data() + from;
  const void* hit = std::memchr(start, '\n', r.length - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - r.buffer.data()) : r.length;
}

// The line from `start` to the line feed at `feed`, less a carriage return
// inside it; the cursor moves behind the line feed.
std::string_view take_line(LineReader& r, size_t start, size_t feed) {
  size_t end = feed;
  if (end > start && r.buffer[end - 1] == '\r') --end;
  r.buffer[end] = '\0';
  r.cursor = feed + 1;
  return std::string_view(r.buffer.data() + start, end - start);
}

}  // namespace

std::unique_ptr<LineReader> open_line_reader(const std::string& path) {
  std::string found = resolve_case(path);
  // A named pipe or a device would keep the open (or the reads) waiting.
  if (entry_type(found) == EntryType::other) return nullptr;
  auto reader = std::make_unique<LineReader>();
  reader->handle = File::open(found, OpenMode::read);
  if (!reader->handle.is_open() || !first_fill(*reader)) return nullptr;
  return reader;
}

std::unique_ptr<LineReader> open_line_reader_bytes(std::string bytes) {
  auto reader = std::make_unique<LineReader>();
  reader->bytes = std::move(bytes);
  reader->from_bytes = true;
  if (!first_fill(*reader)) return nullptr;
  return reader;
}

std::optional<std::string_view> next_line(LineReader& r) {
  size_t feed = find_line_feed(r, r.cursor);
  if (feed < r.length) return take_line(r, r.cursor, feed);
  if (r.length == 0) return std::nullopt;

  // Move the incomplete line to the start of the buffer.
  size_t incomplete = r.length - r.cursor;
  std::memmove(r.buffer.data(), r.buffer.data() + r.cursor, incomplete);
  r.length = incomplete;
  r.cursor = 0;
  size_t room = LINE_BUFFER_SIZE - incomplete;
  if (room < LINE_BLOCK_SIZE) {
    r.buffer[r.length] = '\0';
    r.cursor = r.length;
    return std::string_view(r.buffer.data(), r.length);
  }

  long n = refill(r, incomplete, room / LINE_BLOCK_SIZE * LINE_BLOCK_SIZE);
  if (n < 0) {
    r.length = r.cursor = 0;
    r.buffer[0] = '\0';
    return std::nullopt;
  }
  r.length = incomplete + static_cast<size_t>(n);
  r.buffer[r.length] = '\0';
  feed = find_line_feed(r, incomplete);
  if (feed < r.length) return take_line(r, 0, feed);
  r.cursor = r.length;
  if (r.length == 0 && n == 0) return std::nullopt;
  return std::string_view(r.buffer.data(), r.length);
}

void close_line_reader(std::unique_ptr<LineReader>& reader) { reader.reset(); }

}  // namespace tavo
