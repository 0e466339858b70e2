// The line reader every text file of the program is read with (the
// configuration file, Squish.cfg, Areas.bbs, the echotoss log).
//
// One 4096-byte buffer per file; lines are handed out in place, without
// copying; the first read asks for the whole buffer, every later one for
// whole 512-byte blocks. The file is read untranslated, except that:
//   - a line ends at a line feed, a carriage return and line feed pair, or
//     a carriage return alone, whichever the file uses (DOS, Unix and old
//     Mac or OS/2 files alike; also mixed, and across buffer loads);
//   - a UTF-8 byte order mark at the start of the file is skipped;
//   - a line longer than LINE_LIMIT characters is handed out as its first
//     LINE_LIMIT characters and the rest of it, up to its line end, is
//     dropped, so a long line never turns into a second one. The reader
//     says so once for each such line, naming the file and the line.
// A last line without a line end is returned too. Zero bytes are ordinary
// bytes of a line. No line handed out holds a carriage return or line feed.
//
// The file is opened read only and shared: other programs keep every
// access to it. It must be a regular file (links followed); a named pipe or
// a device is refused at once, so no open or read can wait. A path that
// does not exist under its exact name is looked up with the letter case
// ignored.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace tavo {

constexpr size_t LINE_BUFFER_SIZE = 4096;
constexpr size_t LINE_BLOCK_SIZE = 512;
// The longest line handed out whole: the room left for a line when one
// block must still fit behind it.
constexpr size_t LINE_LIMIT = LINE_BUFFER_SIZE - LINE_BLOCK_SIZE;

struct LineReader {
  File handle;                 // the file, unless reading from `bytes`
  std::string name;            // the file as named in reports
  std::string bytes;           // in-memory content (tests, fuzzing)
  size_t bytes_position = 0;   // next byte of `bytes` to hand to the buffer
  bool from_bytes = false;
  bool fail_reads = false;     // every refill fails (tests)
  std::array<char, LINE_BUFFER_SIZE + 1> buffer{};
  size_t length = 0;           // bytes of data in buffer
  size_t cursor = 0;           // start of the next line
  bool exhausted = false;      // a read found the end of the file (or failed)
  bool skip_line_feed = false; // the last line ended in a carriage return: a line feed next is its pair
  bool skip_rest = false;      // the last line was cut: drop what is left of it
  size_t line_number = 0;      // of the line handed out last, from 1
  size_t lines_cut = 0;        // over-long lines met so far
};

// A reader over the file at `path`, or null when the file cannot be opened,
// is not a regular file, or its first read fails; `error`, when given,
// then holds why (an errno value).
std::unique_ptr<LineReader> open_line_reader(const std::string& path, int* error = nullptr);
// A reader over `bytes`, read in the same blocks as a file would be;
// `name` stands for the file in reports.
std::unique_ptr<LineReader> open_line_reader_bytes(std::string bytes,
                                                   std::string name = "memory");

// The next line without its line end, or nullopt at the end of the file or
// when a read fails. The view stays valid until the next call.
std::optional<std::string_view> next_line(LineReader& reader);

// Closes the file and releases the reader.
void close_line_reader(std::unique_ptr<LineReader>& reader);

}  // namespace tavo
