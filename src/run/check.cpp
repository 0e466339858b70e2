// The check of a configuration (see check.h): the reading, then one
// report for each thing a run relies on, each looked at without changing
// anything.
#include "run/check.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "config/area_list.h"
#include "config/config_file.h"
#include "config/formats.h"
#include "config/line_reader.h"
#include "config/settings.h"
#include "msgbase/msgbase.h"
#include "platform/filesystem.h"
#include "report/status.h"
#include "scan/run_lock.h"
#include "scan/scan_driver.h"
#include "screen/screen.h"

namespace tavo {

namespace {

// The path as a run reaches it: relative paths lead from the directory
// the program is started in.
std::string shown_path(const std::string& path) {
  // The error_code form keeps a failure from throwing; the path is then shown as given.
  // Normalizing works on the text alone: "./echo/../TAVO.CFG" started in /fido shows as
  // /fido/TAVO.CFG.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string place_text(const SourcePlace& place) {
  if (place.file.empty()) return "-";
  return place.line == 0 ? place.file : place.file + ":" + std::to_string(place.line);
}

// Goes through show_problem so that the problem is counted; that count decides the exit code of
// run_check.
void problem_at(const SourcePlace& place, const std::string& text) { show_problem(text, place.file, place.line); }

// A place in the configuration file where a setting has no line of its own.
SourcePlace configuration_place(const SourcePlace& place) {
  return place.file.empty() ? SourcePlace{settings.config_path, 0} : place;
}

// True when a file can be made where `path` names one: its directory
// exists and may be written.
bool can_create(const std::string& path) {
  std::string directory = directory_part(resolve_case(path));
  // A bare file name has no directory part; the file would then go into the current directory.
  if (directory.empty()) directory = ".";
  // Making a file takes both write and search permission on its directory. access() only asks, so
  // nothing is created to find out.
  return is_directory(directory) && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

// ---- The echotoss log ----

// The areas an echotoss log names (by their first entry, as a run finds
// them); unknown tags are problems.
struct EchotossNames {
  // Kept apart from an empty `named`: a log that was given but names no area limits a run to the
  // forced areas, while no log at all limits nothing.
  bool given = false;
  // Pointers into settings.areas, so that list must neither change nor be freed while these are in
  // use.
  std::vector<const AreaEntry*> named;
  bool names(const AreaEntry& entry) const {
    // Compares addresses, not tags: a second entry with the same tag as a named one does not count
    // as named.
    return std::find(named.begin(), named.end(), &entry) != named.end();
  }
};

EchotossNames read_echotoss_log() {
  EchotossNames result;
  const std::string& path = settings.echotoss_path;
  if (path.empty()) return result;
  // Set before the log is opened, so that one that cannot be opened still leaves only the forced
  // areas reached in report_area.
  result.given = true;
  std::unique_ptr<LineReader> reader = open_line_reader(path);
  if (reader == nullptr) {
    show_problem("Can't open " + path + "! A run scans only the forced areas.", path, 0);
    return result;
  }
  // Counts each line that yields a tag, unknown and repeated ones too.
  size_t tags = 0;
  while (std::optional<std::string_view> line = next_line(*reader)) {
    const std::string tag = echotoss_tag(*line);
    if (tag.empty()) continue;
    ++tags;
    if (const AreaEntry* entry = find_area(settings.areas, tag)) {
      // A tag met twice is entered twice, which makes no difference to names().
      result.named.push_back(entry);
    } else {
      show_problem("Unknown area: " + tag, path, reader->line_number);
    }
  }
  close_line_reader(reader);
  // Shown after the reading because it needs the count; the unknown areas are therefore reported
  // ahead of this line.
  show_activity("Echotoss log: " + shown_path(path) + " (" + std::to_string(tags) + (tags == 1 ? " tag)" : " tags)"));
  return result;
}

// ---- The areas ----

enum Column { TAG, FORMAT, PATH, BASE, LASTREAD, LISTED, ACTION, COLUMNS };
using Row = std::array<std::string, COLUMNS>;
// Must follow the order of Column, since report_areas and table_line pair headings, widths and
// cells by index.
constexpr Row HEADINGS = {"Area", "Format", "Path", "Base", "Lastread", "Listed at", "Action"};

const char* action_word(AreaAction action) {
  switch (action) {
    case AreaAction::scan:
      return "scan";
    case AreaAction::passthru:
      return "passthru";
    case AreaAction::excluded:
      return "excluded";
    case AreaAction::dupe:
      return "dupe";
    case AreaAction::netmail:
      return "netmail";
    case AreaAction::personal:
      return "personal area";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new AreaAction is not handled.
  return "";
}

// What the area's base is. An area a run scans is opened read-only, which
// tells a base due for a repair and one that cannot be read.
std::string base_state(const AreaEntry& entry, bool scanned) {
  const MessageBaseFormat& format = format_of_type(entry.type);
  if (!format.area_exists(entry.path)) return "missing";
  // An area a run does not scan is not opened, so its base shows as "exists" whatever its
  // condition.
  if (!scanned) return "exists";
  AreaHandle* area = format.open_area(entry.path, AREA_OPEN_READ_ONLY, format.type);
  // last_msg_error is read right behind the failed open, before another call on a message base can
  // replace it.
  if (area == nullptr) return last_msg_error == ERR_REPAIR_DUE ? "repair-due" : "unreadable";
  area->ops.close_area(area);
  return "exists";
}

// The problem is kept beside the row instead of shown at once, because the column widths are known
// only when all areas have been looked at and the table is to stay in one piece.
struct AreaReport {
  Row row;
  std::string problem;  // empty: none
};

AreaReport report_area(const AreaEntry& entry, const EchotossNames& echotoss, const PersonalScanRequest& request) {
  const MessageBaseFormat& format = format_of_type(entry.type);
  const AreaAction action = area_action(entry, echotoss.given && echotoss.names(entry));
  // Without an echotoss log every area is reached. With one that names only area A, A and the
  // areas flagged AREA_FORCED are reached and the others are not.
  const bool reached = !echotoss.given || echotoss.names(entry) || (entry.flags & AREA_FORCED);
  const bool scanned = reached && action == AreaAction::scan;
  AreaReport report;
  Row& row = report.row;
  row[TAG] = entry.tag;
  row[FORMAT] = format.name;
  row[PATH] = shown_path(format.base_file(entry.path));
  row[BASE] = base_state(entry, scanned);
  // No value gives "-", while a stored position of 0 is a value and shows as "0".
  const std::optional<uint32_t> lastread = format.lastread(entry.path, request);
  row[LASTREAD] = lastread ? std::to_string(*lastread) : "-";
  row[LISTED] = place_text(entry.listed);
  // The first match wins: an excluded area outside the echotoss log shows "not in echotoss log",
  // not "excluded". "missing" replaces the action only where a run would have scanned; a passthru
  // area without a base keeps "passthru", with "missing" in its Base column.
  row[ACTION] = !reached ? "not in echotoss log" : scanned && row[BASE] == "missing" ? "missing" : action_word(action);
  // Only an area a run would scan can give a problem, so a missing base of an excluded or passed
  // over area does not change the exit code.
  if (!scanned) return report;
  const std::string area = "Area " + entry.tag + ": ";
  if (row[BASE] == "missing") {
    report.problem = area + "no " + format.name + " base at " + shown_path(entry.path);
  } else if (row[BASE] == "repair-due") {
    report.problem = area + "a change to its base was cut off, a run repairs it first";
  } else if (row[BASE] == "unreadable") {
    report.problem = area + "its base cannot be opened (" + row[PATH] + ")";
  }
  return report;
}

// Each width must be at least the length of its cell, or the unsigned subtraction wraps. A cell of
// 3 characters in a column of width 6 gets 6 - 3 + 2 = 5 blanks.
std::string table_line(const Row& row, const std::array<size_t, COLUMNS>& widths) {
  std::string line;
  for (size_t column = 0; column < COLUMNS; ++column) {
    line += row[column];
    // The last column is not padded, so lines end without trailing blanks.
    if (column + 1 < COLUMNS) line += std::string(widths[column] - row[column].size() + 2, ' ');
  }
  return line;
}

void report_areas(const EchotossNames& echotoss) {
  if (settings.areas.empty()) {
    show_activity("Areas: none");
    show_problem("No area to scan: a run finds no mail", settings.config_path, 0);
    // Returns here so that the check at the end does not report the same problem again.
    return;
  }
  const PersonalScanRequest request = personal_scan_request();
  std::vector<AreaReport> reports;
  // One report for each area in list order; the loop over the problems below relies on reports[i]
  // belonging to settings.areas[i].
  for (const AreaEntry& entry : settings.areas) reports.push_back(report_area(entry, echotoss, request));
  std::array<size_t, COLUMNS> widths{};
  // The widths start from the headings, so a column of short cells still has room for its heading.
  for (size_t column = 0; column < COLUMNS; ++column) widths[column] = HEADINGS[column].size();
  for (const AreaReport& report : reports) {
    for (size_t column = 0; column < COLUMNS; ++column) widths[column] = std::max(widths[column], report.row[column].size());
  }
  show_activity(table_line(HEADINGS, widths));
  for (const AreaReport& report : reports) show_activity(table_line(report.row, widths));
  for (size_t i = 0; i < reports.size(); ++i) {
    if (!reports[i].problem.empty()) problem_at(settings.areas[i].listed, reports[i].problem);
  }
  // Which areas an echotoss log names changes from run to run; the list
  // itself must hold one that can be scanned.
  if (std::none_of(settings.areas.begin(), settings.areas.end(),
                   [](const AreaEntry& entry) { return area_action(entry) == AreaAction::scan; })) {
    show_problem("No area to scan: a run finds no mail", settings.config_path, 0);
  }
}

// ---- The personal area, the names, the mode, the log ----

void report_run_lock(const SourcePlace& place) {
  const std::string lock = run_lock_path(settings.personal_area_path);
  // The kind of entry is looked up first, so only a regular file is asked for its permissions. A
  // missing lock file is a problem only when it could not be made.
  switch (entry_type(lock)) {
    case EntryType::missing:
      if (!can_create(lock)) problem_at(place, "Can't make the lock file " + shown_path(lock));
      return;
    case EntryType::regular:
      if (::access(lock.c_str(), R_OK | W_OK) != 0) problem_at(place, "Can't open lock file! (" + shown_path(lock) + ")");
      return;
    case EntryType::directory:
    case EntryType::other:
      problem_at(place, "The lock file is no regular file: " + shown_path(lock));
      return;
  }
}

void report_personal_area() {
  const std::string& path = settings.personal_area_path;
  const SourcePlace place = configuration_place(settings.personal_area_place);
  if (path.empty()) {
    show_activity("Personal area: none");
    problem_at(place, "No personal area: TAVOAREA missing or empty!");
    return;
  }
  const MessageBaseFormat& format = format_of_type(settings.personal_area_type);
  // The common start of the line; each branch below adds the state it found.
  const std::string line = "Personal area: " + shown_path(format.base_file(path)) + " (" + format.name + "): ";
  if (!format.area_exists(path)) {
    // The lock file goes into the same directory: one look tells for both.
    if (can_create(format.base_file(path))) {
      show_activity(line + "missing, a run creates it");
    } else {
      show_activity(line + "missing");
      problem_at(place, "The personal area cannot be created: " + shown_path(directory_part(path)) +
                            " is no directory that may be written");
    }
    return;
  }
  // Opened read-only and closed at once, just to learn whether it opens. As in base_state,
  // last_msg_error tells the failures apart.
  if (AreaHandle* area = format.open_area(path, AREA_OPEN_READ_ONLY, format.type)) {
    area->ops.close_area(area);
    show_activity(line + "exists");
  } else if (last_msg_error == ERR_REPAIR_DUE) {
    show_activity(line + "repair-due");
    problem_at(place, "A change to the personal area was cut off, a run repairs it first");
  } else {
    show_activity(line + "unreadable");
    problem_at(place, "The personal area cannot be opened as a " + std::string(format.name) + " base");
  }
  // Reached in all three states of an existing area: a lock problem is reported besides one of the
  // base.
  report_run_lock(place);
}

void report_names() {
  if (settings.names.empty()) {
    show_activity("Names: none");
    show_problem("No NAME given: no message is personal mail", settings.config_path, 0);
    return;
  }
  std::string line = "Names:";
  // "Names:" has 6 characters, so a longer line already holds a name and the next one needs a
  // comma: A and B give Names: "A", "B".
  for (const NameEntry& name : settings.names) line += (line.size() > 6 ? ", \"" : " \"") + name.name + "\"";
  show_activity(line);
}

void report_mode() {
  // Any mode other than MODE_LIST and MODE_MOVE is shown as COPY.
  const char* mode = settings.mode == MODE_LIST ? "LIST" : settings.mode == MODE_MOVE ? "MOVE" : "COPY";
  show_activity(std::string("Mode: ") + mode + " (MARKRECEIVED " + (settings.mark_received ? "YES" : "NO") +
                ", SCANFROM " + (settings.scan_from == SCAN_FROM_ALL ? "ALL" : "LASTREAD") + ")");
}

void report_log() {
  const std::string& path = settings.log_path;
  // Having no log is a valid choice, so it is shown but not counted as a problem.
  if (path.empty()) {
    show_activity("Log: none");
    return;
  }
  const SourcePlace place = configuration_place(settings.log_place);
  // The state lines show the file found on disk, while the problems quote the path as the
  // configuration gives it.
  const std::string found = resolve_case(path);
  const std::string line = "Log: " + shown_path(found) + ": ";
  switch (entry_type(found)) {
    case EntryType::regular:
      show_activity(line + "exists");
      if (::access(found.c_str(), W_OK) != 0) problem_at(place, "Can't open logfile! (" + path + ")");
      return;
    case EntryType::missing:
      // A run never makes a log through a symbolic link that leads nowhere.
      if (!link_identity(found) && can_create(found)) {
        show_activity(line + "missing, a run creates it");
      } else {
        show_activity(line + "missing");
        problem_at(place, "Can't open logfile! (" + path + ")");
      }
      return;
    case EntryType::directory:
    case EntryType::other:
      show_activity(line + "no regular file");
      problem_at(place, "Logfile is not a regular file, no log! (" + path + ")");
      return;
  }
}

void report_outcome() {
  // The count is complete only behind all other reports; the outcome line itself is plain activity
  // and adds nothing to it.
  const size_t problems = problems_shown();
  if (problems == 0) {
    show_activity("No problems found.");
  } else {
    show_activity(std::to_string(problems) + (problems == 1 ? " problem found." : " problems found."));
  }
}

}  // namespace

int run_check() {
  set_display_mode(DisplayMode::plain);
  set_output_charset(locale_output_charset());
  init_message_base(MsgBaseParams{});
  // Has to come before read_config, or the problems of the reading would be shown without their
  // places and left out of the count.
  show_problem_places();
  // Fills the settings that all reports below look at, so it precedes them.
  read_config(settings.config_path);
  const EchotossNames echotoss = read_echotoss_log();
  report_areas(echotoss);
  report_personal_area();
  report_names();
  report_mode();
  report_log();
  report_outcome();
  close_message_base();
  // Freed only after the last report: `echotoss` points into the area list and must not be used
  // from here on.
  free_area_list();
  free_name_list();
  return problems_shown() == 0 ? 0 : 1;
}

}  // namespace tavo
