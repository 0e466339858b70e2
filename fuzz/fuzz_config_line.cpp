// Fuzz target: the configuration keyword parser and the area lists. Each
// input line goes to parse_config_line (as a TAVO.CFG or a Squish.cfg
// line) or to add_areas_bbs_area (as an Areas.bbs line), chosen by its
// first byte; then the FORCE/EXCLUDE patterns are applied. Checks: every
// area has a tag in upper case and a path, every pattern at least two
// characters, names fit the count of lines, and the settings keep valid
// values.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/area_list.h"
#include "config/config_file.h"
#include "config/formats.h"
#include "config/settings.h"
#include "fuzz_support.h"

using namespace tavo;

namespace {

void check_settings(size_t line_count) {
  for (const AreaEntry& area : settings.areas) {
    if (area.tag.empty()) std::abort();  // the path "/" loses its one separator
    for (char c : area.tag) {
      if (c >= 'a' && c <= 'z') std::abort();
    }
    if (format_of_type(area.type).type != area.type) std::abort();  // a format of the table
  }
  for (const auto* list : {&settings.force_patterns, &settings.exclude_patterns}) {
    for (const AreaPattern& pattern : *list) {
      if (pattern.pattern.size() < 2) std::abort();
    }
  }
  if (settings.names.size() > line_count || settings.areas.size() > line_count) std::abort();
  if (settings.mode < MODE_LIST || settings.mode > MODE_COPY) std::abort();
  if (settings.mark_received != 0 && settings.mark_received != 1) std::abort();
  if (settings.scan_from != SCAN_FROM_LASTREAD && settings.scan_from != SCAN_FROM_ALL) std::abort();
  if (settings.attributes & ~uint32_t{0x10109}) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  settings = Settings{};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t line_count = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_count;
    if (line.empty()) continue;
    uint8_t kind = static_cast<uint8_t>(line.front()) % 3;
    line.remove_prefix(1);
    if (kind == 2) {
      add_areas_bbs_area(line);
    } else {
      parse_config_line(line, kind == 0);
    }
  }
  check_settings(line_count);
  std::vector<AreaPattern> force = settings.force_patterns;
  apply_area_patterns();
  for (const AreaEntry& area : settings.areas) match_patterns(force, area.tag);
  free_area_list();
  free_name_list();
  return 0;
}
