// The line reader: buffer handling and line splitting.
#include "config/line_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/filesystem.h"
#include "report/status.h"

namespace tavo {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Reads up to `size` bytes into the buffer at `at`; -1 on failure.
long read_into(LineReader& r, size_t at, size_t size) {
  if (r.fail_reads) return -1;
  if (r.from_bytes) {
    size_t n = std::min(size, r.bytes.size() - r.bytes_position);
    std::memcpy(r.buffer.data() + at, r.bytes.data() + r.bytes_position, n);
    r.bytes_position += n;
    return static_cast<long>(n);
  }
  return r.handle.read(r.buffer.data() + at, size);
}

void empty_buffer(LineReader& r) {
  r.length = r.cursor = 0;
  r.buffer[0] = '\0';
  r.exhausted = true;
}

bool first_fill(LineReader& r) {
  long n = read_into(r, 0, LINE_BUFFER_SIZE);
  if (n < 0) return false;
  r.length = static_cast<size_t>(n);
  r.buffer[r.length] = '\0';
  r.exhausted = n == 0;
  std::string_view start(r.buffer.data(), r.length);
  r.cursor = start.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK ? BYTE_ORDER_MARK.size() : 0;
  return true;
}

// Moves the data from the cursor on to the start of the buffer and reads
// whole blocks behind it. False when the read fails (the buffer is then
// empty and the file counts as ended).
bool refill(LineReader& r) {
  size_t kept = r.length - r.cursor;
  std::memmove(r.buffer.data(), r.buffer.data() + r.cursor, kept);
  r.length = kept;
  r.cursor = 0;
  size_t room = (LINE_BUFFER_SIZE - kept) / LINE_BLOCK_SIZE * LINE_BLOCK_SIZE;
  long n = read_into(r, kept, room);
  if (n < 0) {
    empty_buffer(r);
    return false;
  }
  r.length += static_cast<size_t>(n);
  r.buffer[r.length] = '\0';
  if (n == 0) r.exhausted = true;
  return true;
}

// The first carriage return or line feed from `from`, or the data's end.
size_t find_line_end(const LineReader& r, size_t from) {
  for (size_t i = from; i < r.length; ++i) {
    if (r.buffer[i] == '\n' || r.buffer[i] == '\r') return i;
  }
  return r.length;
}

// Moves the cursor behind the line end at `at`: a line feed, a carriage
// return, or the two as a pair. A carriage return that ends the data
// leaves its possible line feed for the next call.
void step_over_line_end(LineReader& r, size_t at) {
  r.cursor = at + 1;
  if (r.buffer[at] != '\r') return;
  if (r.cursor < r.length) {
    if (r.buffer[r.cursor] == '\n') ++r.cursor;
  } else {
    r.skip_line_feed = true;
  }
}

void report_cut(LineReader& r) {
  ++r.lines_cut;
  show_problem("Line " + std::to_string(r.line_number) + " too long, rest ignored! (" + r.name + ")", r.name,
               r.line_number);
}

// Drops what the last call left behind it: the rest of a cut line, and
// the line feed of a carriage return that ended the data. False when a
// read fails.
bool settle(LineReader& r) {
  while (r.skip_rest) {
    size_t end = find_line_end(r, r.cursor);
    if (end < r.length) {
      r.skip_rest = false;
      step_over_line_end(r, end);
      break;
    }
    r.cursor = r.length;
    if (r.exhausted) {
      r.skip_rest = false;
    } else if (!refill(r)) {
      return false;
    }
  }
  if (r.skip_line_feed) {
    r.skip_line_feed = false;
    if (r.cursor == r.length && !r.exhausted && !refill(r)) return false;
    if (r.cursor < r.length && r.buffer[r.cursor] == '\n') ++r.cursor;
  }
  return true;
}

// Hands out the line from the cursor to `end` (a line end, or the end of
// the data at the end of the file), cut to LINE_LIMIT characters.
std::string_view take_line(LineReader& r, size_t end) {
  size_t start = r.cursor;
  ++r.line_number;
  size_t size = end - start;
  if (end < r.length) {
    step_over_line_end(r, end);
  } else {
    r.cursor = end;
  }
  if (size > LINE_LIMIT) {
    report_cut(r);
    size = LINE_LIMIT;
  }
  r.buffer[start + size] = '\0';
  return std::string_view(r.buffer.data() + start, size);
}

// The line at the cursor has no line end in LINE_LIMIT + 1 characters:
// its first LINE_LIMIT go out, the rest is dropped on the next call.
std::string_view take_cut_line(LineReader& r) {
  size_t start = r.cursor;
  ++r.line_number;
  report_cut(r);
  r.cursor = start + LINE_LIMIT;
  r.skip_rest = true;
  r.buffer[r.cursor] = '\0';  // a byte of the dropped rest
  return std::string_view(r.buffer.data() + start, LINE_LIMIT);
}

}  // namespace

std::unique_ptr<LineReader> open_line_reader(const std::string& path, int* error) {
  auto reader = std::make_unique<LineReader>();
  reader->name = path;
  // Only a regular file: a named pipe or a device could keep the reads
  // waiting.
  reader->handle = File::open(resolve_case(path), OpenMode::read, OPEN_REGULAR_ONLY);
  if (!reader->handle.is_open() || !first_fill(*reader)) {
    if (error != nullptr) *error = reader->handle.error();
    return nullptr;
  }
  return reader;
}

std::unique_ptr<LineReader> open_line_reader_bytes(std::string bytes, std::string name) {
  auto reader = std::make_unique<LineReader>();
  reader->name = std::move(name);
  reader->bytes = std::move(bytes);
  reader->from_bytes = true;
  if (!first_fill(*reader)) return nullptr;
  return reader;
}

std::optional<std::string_view> next_line(LineReader& r) {
  if (!settle(r)) return std::nullopt;
  while (true) {
    size_t end = find_line_end(r, r.cursor);
    if (end < r.length) return take_line(r, end);
    size_t pending = r.length - r.cursor;
    if (pending > LINE_LIMIT) return take_cut_line(r);
    if (r.exhausted) {
      if (pending == 0) return std::nullopt;
      return take_line(r, r.length);
    }
    if (!refill(r)) return std::nullopt;
  }
}

void close_line_reader(std::unique_ptr<LineReader>& reader) { reader.reset(); }

}  // namespace tavo
