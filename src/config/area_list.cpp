// Building the area list from Squish.cfg and Areas.bbs lines, mapping its
// paths, and marking the areas that match the FORCE and EXCLUDE patterns.
#include "config/area_list.h"

#include <map>

#include "config/area_list_read.h"
#include "config/config_file.h"
#include "config/formats.h"
#include "config/line_reader.h"
#include "config/text_words.h"
#include "platform/filesystem.h"
#include "report/fatal.h"
#include "report/status.h"

namespace tavo {

namespace {

// Fills settings.areas from two line-based files, then adjusts the entries in place. Each reader
// stores the current file and line in reading_place before handing a line on, and the functions
// that add an area copy it into the entry. map_area_paths later uses that position to group areas
// by file and to say where a path came from. Path mapping and pattern marking touch only entries
// already in the list, so both have to follow the reading.
constexpr size_t AREAS_BBS_MIN_LINE = 5;

bool ends_with_nocase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         to_upper(text.substr(text.size() - tail.size())) == to_upper(tail);
}

bool starts_with_nocase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && to_upper(text.substr(0, head.size())) == to_upper(head);
}

// The pattern must not be empty, since front() and back() are read unchecked; match_patterns
// filters empty ones out. A leading star is tested first, so "*" alone leaves an empty tail and
// fits every tag, and in "*NET*" the second star is an ordinary character.
bool pattern_fits(std::string_view pattern, std::string_view tag) {
  if (pattern.front() == '*') return ends_with_nocase(tag, pattern.substr(1));
  if (pattern.back() == '*') return starts_with_nocase(tag, pattern.substr(0, pattern.size() - 1));
  return to_upper(pattern) == to_upper(tag);
}

// Opens Areas.bbs as given or, failing that, in Squish.cfg's directory.
// `opened` becomes the path it was opened by.
// `opened` becomes the path it was opened by; `error` the errno of the
// open as given, when it fails.
std::unique_ptr<LineReader> open_areas_bbs(std::string& opened, int& error) {
  opened = settings.areas_bbs_path;
  auto reader = open_line_reader(opened, &error);
  if (!reader && opened.front() != '/') {
    std::string beside = directory_part(settings.squish_cfg_path) + opened;
    if (beside != opened) {
      // A separate variable keeps the errno of the first open in `error`, so the caller reports
      // the path as configured and not this fallback.
      int beside_error = 0;
      reader = open_line_reader(beside, &beside_error);
      if (reader) opened = beside;
    }
  }
  return reader;
}

}  // namespace

// The pointer refers to a vector element, so adding another area may invalidate it.
AreaEntry* find_listed_area(std::string_view tag) {
  for (AreaEntry& area : settings.areas)
    if (equal_nocase(area.tag, std::string(tag))) return &area;
  return nullptr;
}

void map_area_paths() {
  std::vector<Diagnostic> notes;
  std::map<std::string, FilePaths> files;  // one per file: each notes its first DOS path
  for (AreaEntry& area : settings.areas) {
    // try_emplace builds a FilePaths only for a file not met before. Later areas of that file
    // reuse it, along with its record of having already noted a DOS path, even when other files'
    // areas lie between them.
    auto file = files.try_emplace(area.listed.file, settings.path_map, area.listed.file, notes).first;
    // The mapped path replaces the listed one, so a second run would map paths that are already
    // mapped.
    area.path = file->second.base(area.path, static_cast<int>(area.listed.line));
  }
  for (const Diagnostic& note : notes) show_activity(place_text(note.file, note.line) + ": " + note.text);
}

std::string place_text(const std::string& file, size_t line) {
  return line == 0 ? file : file + ":" + std::to_string(line);
}

std::string strip_trailing_separator(std::string_view path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  return std::string(path);
}

AreaEntry* add_squish_area(std::string_view text) {
  AreaEntry entry;
  std::string_view tag = take_word(text, AREA_SEPARATORS);
  if (tag.empty()) return nullptr;
  std::string_view path = take_word(text, AREA_SEPARATORS);
  if (path.empty()) return nullptr;
  entry.tag = to_upper(tag);
  entry.path = strip_trailing_separator(path);
  entry.listed = reading_place;
  // `text` is now the rest of the line behind the path, searched as a whole.
  entry.type = format_of_flags(text).type;
  if (text.find("-0") != std::string_view::npos) entry.flags |= AREA_PASSTHRU;
  settings.areas.push_back(std::move(entry));
  // Valid only until the next area is appended, which may move the entries.
  return &settings.areas.back();
}

void read_squish_cfg() {
  const std::string& path = settings.squish_cfg_path;
  int error = 0;
  auto reader = open_line_reader(path, &error);
  if (!reader) fatal_error("Can't open squish.cfg! (" + path + ")", system_cause(error, path));
  show_activity("Reading: " + path);
  while (auto line = next_line(*reader)) {
    reading_place = SourcePlace{path, reader->line_number};
    parse_config_line(*line, false);
  }
  close_line_reader(reader);
}

void read_areas_bbs() {
  std::string path;
  int error = 0;
  auto reader = open_areas_bbs(path, error);
  // Unlike a missing Squish.cfg this is not fatal: the problem and its cause are shown, and the
  // areas read so far stay.
  if (!reader) {
    show_problem("Can't open areas.bbs file! (" + settings.areas_bbs_path + ")", settings.areas_bbs_path, 0);
    show_cause(system_cause(error, settings.areas_bbs_path));
    return;
  }
  bool header_seen = false;
  while (auto raw = next_line(*reader)) {
    std::string_view line = skip_leading(*raw, WHITE_SPACE);
    // The length is taken after leading blanks are dropped, so "$a b" with its four characters is
    // skipped. Lines skipped here don't use up the header.
    if (line.size() < AREAS_BBS_MIN_LINE || line.front() == ';' || line.front() == '-') continue;
    if (!header_seen) {
      header_seen = true;  // the first line that counts names the system
      continue;
    }
    reading_place = SourcePlace{path, reader->line_number};
    add_areas_bbs_area(line);
  }
  close_line_reader(reader);
}

void add_areas_bbs_area(std::string_view line) {
  AreaEntry entry;
  // Stays null without a format prefix, which lets the merge below tell a format that was asked
  // for from the entry's default.
  const MessageBaseFormat* named = nullptr;  // by a prefix
  // For "#$/mail/x TAG" the loop takes '#' as passthru and '$' as the format, then stops at '/'.
  // If several format prefixes are given, the last one wins.
  for (; !line.empty(); line.remove_prefix(1)) {
    if (line.front() == '#') {
      entry.flags |= AREA_PASSTHRU;
    } else if (const MessageBaseFormat* format = format_of_prefix(line.front())) {
      named = format;
    } else {
      break;
    }
  }
  if (named != nullptr) entry.type = named->type;
  std::string_view path = take_word(line, AREA_SEPARATORS);
  if (path.empty()) return;
  std::string_view tag = take_word(line, AREA_SEPARATORS);
  if (tag.empty()) return;
  entry.path = strip_trailing_separator(path);
  entry.tag = to_upper(tag);
  entry.listed = reading_place;
  // The known entry keeps its own path and listed position. Passthru can be switched on here but
  // not off, and a repeat without prefixes changes nothing.
  if (AreaEntry* known = find_listed_area(entry.tag)) {
    if (named != nullptr) known->type = named->type;
    known->flags |= entry.flags & AREA_PASSTHRU;
    return;
  }
  settings.areas.push_back(std::move(entry));
}

// Marks are only added, so an area that fits both lists carries both flags.
void apply_area_patterns() {
  for (AreaEntry& area : settings.areas) {
    if (match_patterns(settings.exclude_patterns, area.tag)) area.flags |= AREA_EXCLUDED;
    if (match_patterns(settings.force_patterns, area.tag)) area.flags |= AREA_FORCED;
  }
}

bool match_patterns(const std::vector<AreaPattern>& patterns, std::string_view tag) {
  for (const AreaPattern& p : patterns)
    if (!p.pattern.empty() && pattern_fits(p.pattern, tag)) return true;
  return false;
}

void free_area_list() { settings.areas.clear(); }

}  // namespace tavo
