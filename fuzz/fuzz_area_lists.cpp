// Fuzz target: the fidoconfig and crashmail.prefs readers over arbitrary
// files. The first byte picks the reader and whether the file is read from
// memory or from disk; the rest, up to a line "@@", is the file, and what
// follows is written as a second file, "inc", that a fidoconfig can
// include as X:\inc (PATHMAP X: -> the scratch directory), or include
// itself as X:\main. Checks: every area has a tag in upper case, a format
// the format table knows (none for a passthru area, which alone may lack a
// path), and a line in its file; there are no more areas than the lines
// of the files (each file is read once, the text in memory and its copy on
// disk being two); every diagnostic names a file and a line; the heap stays
// bounded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/crashmail_prefs.h"
#include "config/fidoconfig.h"
#include "fuzz_support.h"

using namespace tavo;

namespace {

size_t count_lines(std::string_view text) {
  size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';
  return lines;
}

void check(const AreaListRead& read, size_t line_count) {
  if (!read.opened || read.areas.size() > line_count) std::abort();
  for (const ListedArea& area : read.areas) {
    if (area.tag.empty() || area.file.empty() || area.line < 1) std::abort();
    for (char c : area.tag)
      if (c >= 'a' && c <= 'z') std::abort();
    if (area.passthru != area.format.empty()) std::abort();
    if (!area.passthru && area.format != "MSG" && area.format != "SQUISH" && area.format != "JAM") std::abort();
    if (!area.passthru && area.path.empty()) std::abort();
  }
  for (const Diagnostic& d : read.diagnostics)
    if (d.file.empty() || d.line < 1 || d.text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryGuard guard(size);
  fuzz::Input input(data, size);
  uint8_t choice = input.byte();
  std::string_view rest = input.rest();
  size_t split = rest.find("\n@@\n");
  std::string main(rest.substr(0, split));
  std::string included(split == std::string_view::npos ? "" : rest.substr(split + 4));

  fuzz::clear_scratch();
  std::string main_path = fuzz::scratch_dir() + "/main";
  fuzz::write_bytes(main_path, main);
  fuzz::write_bytes(fuzz::scratch_dir() + "/inc", included);
  PathMap map;
  map.add("X:", fuzz::scratch_dir());
  map.add("X:\\FIDO", "/var/fido");
  Environment environment = Environment::of({{"HOME", "/home/sysop"}, {"BASE", "[BASE][BASE]"}});

  bool from_file = choice & 2;
  AreaListRead read;
  if (choice & 1) {
    read = from_file ? read_crashmail_prefs(main_path, map) : read_crashmail_prefs_text(main, "main", map);
  } else {
    read = from_file ? read_fidoconfig(main_path, map, environment)
                     : read_fidoconfig_text(main, "main", map, environment);
  }
  guard.check("reading the area list");
  check(read, 2 * count_lines(main) + count_lines(included));
  return 0;
}
