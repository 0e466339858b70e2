// Fuzz target: the line reader, over arbitrary file contents (read from
// memory in the same blocks as a file, and every few inputs from a real
// file). Checks: the walk ends; no line holds a line feed or carriage
// return; the lines together are never more than the input; and the
// lines are exactly the input, less a leading byte order mark, split at
// its line ends (LF, CR LF, CR), each cut to the reader's limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/line_reader.h"
#include "fuzz_support.h"

using namespace tavo;

namespace {

std::vector<std::string> read_lines(LineReader& reader, size_t input_size) {
  std::vector<std::string> lines;
  size_t total = 0;
  while (auto line = next_line(reader)) {
    if (line->find_first_of("\r\n") != std::string_view::npos) std::abort();
    total += line->size();
    lines.emplace_back(*line);
    if (total > input_size || lines.size() > input_size + 1) std::abort();
  }
  return lines;
}

std::vector<std::string> split_at_line_ends(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, std::min(end - start, LINE_LIMIT)));
    start = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<LineReader> reader;
  if (size % 8 == 7) {
    std::string path = fuzz::scratch_dir() + "/lines.txt";
    fuzz::write_bytes(path, bytes);
    reader = open_line_reader(path);
  } else {
    reader = open_line_reader_bytes(bytes);
  }
  if (!reader) std::abort();
  std::vector<std::string> lines = read_lines(*reader, size);
  close_line_reader(reader);

  if (lines != split_at_line_ends(bytes)) std::abort();
  return 0;
}
