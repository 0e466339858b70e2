// Reading the configuration file and acting on its keywords.
#include "config/config_file.h"

#include <span>

#include "config/area_list.h"
#include "config/crashmail_prefs.h"
#include "config/fidoconfig.h"
#include "config/formats.h"
#include "config/line_reader.h"
#include "config/settings.h"
#include "config/text_words.h"
#include "config/tosser_lists.h"
#include "msgbase/charset.h"
#include "report/fatal.h"
#include "report/status.h"

namespace tavo {

namespace {

// A keyword that takes one of a few words, and what each word sets.
struct Choice {
  const char* word;
  int value;
};
constexpr Choice MODE_WORDS[] = {{"LIST", MODE_LIST}, {"MOVE", MODE_MOVE}, {"COPY", MODE_COPY}};
constexpr Choice YES_NO_WORDS[] = {{"YES", 1}, {"NO", 0}};
constexpr Choice SCAN_FROM_WORDS[] = {{"LASTREAD", SCAN_FROM_LASTREAD}, {"ALL", SCAN_FROM_ALL}};
constexpr Choice NOTES_WORDS[] = {{"YES", 0}, {"NO", 1}};  // sets no_notes

// Where a word of the configuration file is not one the program knows, it
// says so, with what it uses instead; Squish.cfg lines are not reported.
struct KeywordLine {
  const std::string& keyword;
  std::string_view word;
  bool report;
};

// A problem of the line being read, reported with its place.
void report_problem(const std::string& text) { show_problem(text, reading_place.file, reading_place.line); }

void report_unknown(const KeywordLine& line, std::string_view used) {
  if (line.report)
    report_problem("Unknown " + line.keyword + " " + std::string(line.word) + ", using " + std::string(used) + "!");
}

// Sets `setting` to the value of the line's word; any other word gives
// `fallback`, which is one of the choices' values.
void choose(const KeywordLine& line, std::span<const Choice> choices, int& setting, int fallback) {
  const std::string value = to_upper(line.word);
  for (const Choice& choice : choices) {
    if (value == choice.word) {
      setting = choice.value;
      return;
    }
  }
  setting = fallback;
  for (const Choice& choice : choices) {
    if (choice.value == fallback) report_unknown(line, choice.word);
  }
}

// Sets `type` to the format the line's word names; any other word gives
// the format of areas whose lines name none.
void choose_format(const KeywordLine& line, int& type) {
  const MessageBaseFormat* format = format_of_word(line.word);
  if (format == nullptr) {
    format = &format_of_type(0);
    report_unknown(line, format->type_word);
  }
  type = format->type;
}

// The attribute letters and their bits, in the order they are shown.
struct AttributeLetter {
  char letter;
  uint32_t bit;
};
constexpr AttributeLetter ATTRIBUTE_LETTERS[] = {
    {'P', ATTR_PRIVATE}, {'S', ATTR_SENT}, {'L', ATTR_LOCAL}, {'C', ATTR_SCANNED}};

// The bits of the letters in the line's word; other characters are
// skipped, and reported.
uint32_t attribute_bits(const KeywordLine& line) {
  uint32_t bits = 0;
  bool unknown = false;
  for (char c : to_upper(line.word)) {
    const AttributeLetter* known = nullptr;
    for (const AttributeLetter& a : ATTRIBUTE_LETTERS)
      if (a.letter == c) known = &a;
    if (known != nullptr) {
      bits |= known->bit;
    } else {
      unknown = true;
    }
  }
  if (unknown) {
    std::string letters;
    for (const AttributeLetter& a : ATTRIBUTE_LETTERS)
      if (bits & a.bit) letters += a.letter;
    report_unknown(line, letters.empty() ? "none" : letters);
  }
  return bits;
}

void add_pattern(std::vector<AreaPattern>& list, const KeywordLine& line) {
  if (line.word.size() >= 2) {
    list.push_back(AreaPattern{to_upper(line.word)});
  } else if (line.report) {
    report_problem(line.keyword + " pattern " + std::string(line.word) + " too short, ignored!");
  }
}

// The keywords that take one word; false for an unknown keyword.
bool apply_word_keyword(const KeywordLine& line) {
  const std::string& keyword = line.keyword;
  std::string_view word = line.word;
  Settings& s = settings;
  if (keyword == "FORCE") {
    add_pattern(s.force_patterns, line);
  } else if (keyword == "EXCLUDE") {
    add_pattern(s.exclude_patterns, line);
  } else if (keyword == "SQUISHCFG") {
    s.squish_cfg_path = std::string(word);
  } else if (keyword == "TAVOAREA") {
    s.personal_area_path = strip_trailing_separator(word);
    s.personal_area_place = reading_place;
  } else if (keyword == "TAVOTYPE") {
    choose_format(line, s.personal_area_type);
  } else if (keyword == "AREASBBS") {
    s.areas_bbs_path = std::string(word);
  } else if (keyword == "LOG") {
    s.log_path = std::string(word);
    s.log_place = reading_place;
  } else if (keyword == "MODE") {
    choose(line, MODE_WORDS, s.mode, s.mode);
  } else if (keyword == "MARKRECEIVED") {
    choose(line, YES_NO_WORDS, s.mark_received, 0);
  } else if (keyword == "SCANFROM") {
    choose(line, SCAN_FROM_WORDS, s.scan_from, s.scan_from);
  } else if (keyword == "ATTRIBUTES") {
    s.attributes = attribute_bits(line);
  } else if (keyword == "NOTES") {
    choose(line, NOTES_WORDS, s.no_notes, s.no_notes);
  } else if (keyword == "CHARSET") {
    if (!iconv_charset_name(word).empty()) {
      s.charset = std::string(word);
    } else {
      report_unknown(line, s.charset);
    }
  } else {
    return false;
  }
  return true;
}

// A word of a PATHMAP line: as far as the next blank, or between double
// quotes (and then it may hold blanks).
std::string_view take_path_word(std::string_view& text) {
  text = skip_leading(text, ARGUMENT_SEPARATORS);
  if (text.empty() || text.front() != '"') return take_word(text, ARGUMENT_SEPARATORS);
  size_t close = text.find('"', 1);
  std::string_view word = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  text.remove_prefix(close == std::string_view::npos ? text.size() : close + 1);
  return word;
}

void add_path_mapping(std::string_view rest, bool report) {
  std::string_view words = rest;
  std::string_view from = take_path_word(words);
  std::string_view to = take_path_word(words);
  if (!settings.path_map.add(std::string(from), std::string(to)) && report)
    show_activity("PATHMAP needs two paths, from and to; ignored: PATHMAP " + std::string(trim(rest)));
}

// JAMUSER takes the rest of the line, a name, in double quotes or not.
void set_lastread_user(std::string_view rest) {
  std::string_view name = trim(rest);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = trim(name.substr(1, name.size() - 2));
  if (!name.empty()) settings.lastread_user = std::string(name);
}

// FIDOCONFIG and CRASHMAILPREFS: the file given, or the one the tosser
// itself would read.
bool name_tosser_list(const std::string& keyword, std::string_view rest) {
  std::string_view path = take_word(rest, ARGUMENT_SEPARATORS);
  const Environment environment = Environment::process();
  if (keyword == "FIDOCONFIG") {
    settings.fidoconfig_path = path.empty() ? default_fidoconfig_path(environment) : std::string(path);
  } else if (keyword == "CRASHMAILPREFS") {
    settings.crashmail_prefs_path = path.empty() ? default_crashmail_prefs_path(environment) : std::string(path);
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
  if (name_tosser_list(keyword, rest)) return;
  if (rest.empty()) return;
  rest.remove_prefix(1);  // the one separator that ended the keyword
  if (rest.empty()) return;

  if (keyword == "ECHOAREA" || keyword == "BADAREA") {
    add_squish_area(rest);
  } else if (keyword == "DUPEAREA") {
    if (AreaEntry* area = add_squish_area(rest)) area->flags |= AREA_EXCLUDED | AREA_DUPE;
  } else if (keyword == "NAME") {
    add_name(rest);
  } else if (keyword == "PATHMAP") {
    add_path_mapping(rest, report_unrecognised);
  } else if (keyword == "JAMUSER") {
    set_lastread_user(rest);
  } else {
    std::string_view word = take_word(rest, ARGUMENT_SEPARATORS);
    if (word.empty()) return;
    if (!apply_word_keyword(KeywordLine{keyword, word, report_unrecognised}) && report_unrecognised)
      report_problem("Unknown keyword: " + keyword + "!");
  }
}

void add_name(std::string_view text) {
  size_t open = text.find('"');
  size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
  if (close == std::string_view::npos) {
    report_problem("Illegal name format in " + std::string(text));
    return;
  }
  add_name_entry(std::string(text.substr(open + 1, close - open - 1)));
}

bool add_name_entry(std::string name) {
  // A longer name could never equal a stored to-name.
  if (name.size() > NAME_LIMIT) {
    report_problem("Name longer than " + std::to_string(NAME_LIMIT) + " characters ignored: " + name);
    return false;
  }
  settings.names.push_back(NameEntry{std::move(name)});
  return true;
}

void free_name_list() { settings.names.clear(); }

void check_config() {
  // Without it the copies would go to a base named by the empty path, in
  // the current directory, and MOVE would delete the originals.
  if (settings.personal_area_path.empty()) fatal_error("No personal area: TAVOAREA missing or empty!");
}

void read_config(const std::string& path) {
  Settings& s = settings;
  s.squish_cfg_path.clear();
  s.personal_area_path.clear();
  s.personal_area_place = {};
  s.areas_bbs_path.clear();
  s.fidoconfig_path.clear();
  s.crashmail_prefs_path.clear();
  s.path_map = PathMap();
  s.lastread_user.clear();
  s.log_path.clear();
  s.log_place = {};
  s.personal_area_type = AREA_TYPE_MSG;
  s.no_notes = 0;
  s.names.clear();
  s.areas.clear();
  s.force_patterns.clear();
  s.exclude_patterns.clear();

  int error = 0;
  auto reader = open_line_reader(path, &error);
  if (!reader) fatal_error("Can't open configfile! (" + path + ")", system_cause(error, path));
  show_activity("Reading: " + path);
  while (auto line = next_line(*reader)) {
    reading_place = SourcePlace{path, reader->line_number};
    parse_config_line(*line, true);
  }
  close_line_reader(reader);

  const bool tosser_lists = !s.fidoconfig_path.empty() || !s.crashmail_prefs_path.empty();
  if (!s.squish_cfg_path.empty()) {
    s.squish_cfg_path = s.path_map.map(s.squish_cfg_path);
    read_squish_cfg();
  } else if (!tosser_lists) {
    show_activity("Warning: no Squish.cfg specified!");
  }
  if (!s.areas_bbs_path.empty()) {
    s.areas_bbs_path = s.path_map.map(s.areas_bbs_path);
    show_activity("Reading Areas.bbs file: " + s.areas_bbs_path);
    read_areas_bbs();
  }
  map_area_paths();
  read_tosser_lists();
  if (!s.force_patterns.empty() || !s.exclude_patterns.empty()) {
    apply_area_patterns();
    s.force_patterns.clear();
    s.exclude_patterns.clear();
  }
}

}  // namespace tavo
