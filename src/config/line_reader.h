// The line reader every text file of the program is read with (the
// configuration file, Squish.cfg, Areas.bbs, the echotoss log).
//
// One 4096-byte buffer per file; lines are handed out in place, without
// copying, and the buffer is refilled in whole 512-byte blocks. The file is
// read untranslated. A line ends at a line feed; a carriage return just
// before it (inside the line) is dropped, a lone carriage return stays. A
// last line without a line feed is returned too. A line longer than 3584
// characters (4096 less one block) is handed out in pieces, the first piece
// of an over-long first line being its first 4096 characters. Zero bytes
// are ordinary bytes of a line.
//
// The file is opened read only and shared: other programs keep every
// access to it. A path that does not exist under its exact name is looked
// up with the letter case ignored.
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

struct LineReader {
  File handle;                 // the file, unless reading from `bytes`
  std::string bytes;           // in-memory content (tests, fuzzing)
  size_t bytes_position = 0;   // next byte of `bytes` to hand to the buffer
  bool from_bytes = false;
  bool fail_reads = false;     // every refill fails (tests)
  std::array<char, LINE_BUFFER_SIZE + 1> buffer{};
  size_t length = 0;           // bytes of data in buffer
  size_t cursor = 0;           // start of the next line
};

// A reader over the file at `path`, or null when the file cannot be opened
// or its first read fails.
std::unique_ptr<LineReader> open_line_reader(const std::string& path);
// A reader over `bytes`, read in the same blocks as a file would be.
std::unique_ptr<LineReader> open_line_reader_bytes(std::string bytes);

// The next line without its line end, or nullopt at the end of the file or
// when a refill fails. The view stays valid until the next call.
std::optional<std::string_view> next_line(LineReader& reader);

// Closes the file and releases the reader.
void close_line_reader(std::unique_ptr<LineReader>& reader);

}  // namespace tavo
