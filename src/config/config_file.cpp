// Reading the configuration file and acting on its keywords.
#include "config/config_file.h"

#include "config/area_list.h"
#include "config/line_reader.h"
#include "config/settings.h"
#include "config/text_words.h"
#include "run/fatal.h"
#include "run/status.h"
#include "squish/name_hash.h"

namespace tavo {

namespace {

uint32_t attribute_bits(std::string_view word) {
  uint32_t bits = 0;
  for (char c : to_upper(word)) {
    switch (c) {
      case 'P': bits |= ATTR_PRIVATE; break;
      case 'S': bits |= ATTR_SENT; break;
      case 'L': bits |= ATTR_LOCAL; break;
      case 'C': bits |= ATTR_SCANNED; break;
      default: break;
    }
  }
  return bits;
}

void add_pattern(std::vector<AreaPattern>& list, std::string_view word) {
  if (word.size() >= 2) list.push_back(AreaPattern{to_upper(word)});
}

// The keywords that take one word; false for an unknown keyword.
bool apply_word_keyword(const std::string& keyword, std::string_view word) {
  const std::string value = to_upper(word);
  Settings& s = settings;
  if (keyword == "FORCE") {
    add_pattern(s.force_patterns, word);
  } else if (keyword == "EXCLUDE") {
    add_pattern(s.exclude_patterns, word);
  } else if (keyword == "SQUISHCFG") {
    s.squish_cfg_path = std::string(word);
  } else if (keyword == "TAVOAREA") {
    s.personal_area_path = strip_trailing_separator(word);
  } else if (keyword == "TAVOTYPE") {
    s.personal_area_type = value == "SQUISH" ? AREA_TYPE_SQUISH : AREA_TYPE_MSG;
  } else if (keyword == "AREASBBS") {
    s.areas_bbs_path = std::string(word);
  } else if (keyword == "LOG") {
    s.log_path = std::string(word);
  } else if (keyword == "MODE") {
    if (value == "LIST") s.mode = MODE_LIST;
    if (value == "MOVE") s.mode = MODE_MOVE;
    if (value == "COPY") s.mode = MODE_COPY;
  } else if (keyword == "MARKRECEIVED") {
    s.mark_received = value == "YES" ? 1 : 0;
  } else if (keyword == "SCANFROM") {
    if (value == "ALL") s.scan_from = SCAN_FROM_ALL;
  } else if (keyword == "ATTRIBUTES") {
    s.attributes = attribute_bits(word);
  } else if (keyword == "NOTES") {
    if (value == "NO") s.no_notes = 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void parse_config_line(std::string_view line, bool report_unrecognised) {
  std::string_view rest = line;
  std::string_view first = take_word(rest, KEYWORD_SEPARATORS);
  if (first.empty() || first.front() == ';') return;
  const std::string keyword = to_upper(first);
  if (rest.empty()) return;
  rest.remove_prefix(1);  // the one separator that ended the keyword
  if (rest.empty()) return;

  if (keyword == "ECHOAREA" || keyword == "BADAREA") {
    add_squish_area(rest);
  } else if (keyword == "DUPEAREA") {
    if (AreaEntry* area = add_squish_area(rest)) area->flags |= AREA_EXCLUDED;
  } else if (keyword == "NAME") {
    add_name(rest);
  } else {
    std::string_view word = take_word(rest, ARGUMENT_SEPARATORS);
    if (word.empty()) return;
    if (!apply_word_keyword(keyword, word) && report_unrecognised)
      show_activity("Unknown keyword: " + keyword + "!");
  }
}

void add_name(std::string_view text) {
  size_t open = text.find('"');
  size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
  if (close == std::string_view::npos) {
    show_activity("Illegal name format in " + std::string(text));
    return;
  }
  std::string name(text.substr(open + 1, close - open - 1));
  // A longer name could never equal a stored to-name.
  if (name.size() > NAME_LIMIT) {
    show_activity("Name longer than " + std::to_string(NAME_LIMIT) + " characters ignored: " + name);
    return;
  }
  settings.names.push_back(NameEntry{name, squish_hash(name)});
}

void free_name_list() { settings.names.clear(); }

void read_config(const std::string& path) {
  Settings& s = settings;
  s.squish_cfg_path.clear();
  s.personal_area_path.clear();
  s.areas_bbs_path.clear();
  s.log_path.clear();
  s.personal_area_type = AREA_TYPE_MSG;
  s.no_notes = 0;
  s.names.clear();
  s.areas.clear();
  s.force_patterns.clear();
  s.exclude_patterns.clear();

  auto reader = open_line_reader(path);
  if (!reader) fatal_error("Can't open configfile! (" + path + ")");
  show_activity("Reading: " + path);
  while (auto line = next_line(*reader)) parse_config_line(*line, true);
  close_line_reader(reader);

  if (!s.squish_cfg_path.empty()) {
    read_squish_cfg();
  } else {
    show_activity("Warning: no Squish.cfg specified!");
  }
  if (!s.areas_bbs_path.empty()) {
    show_activity("Reading Areas.bbs file: " + s.areas_bbs_path);
    read_areas_bbs();
  }
  if (!s.force_patterns.empty() || !s.exclude_patterns.empty()) {
    apply_area_patterns();
    s.force_patterns.clear();
    s.exclude_patterns.clear();
  }
}

}  // namespace tavo
