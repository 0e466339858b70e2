// Reading the tossers' area lists into the area list of the run.
#include "config/tosser_lists.h"

#include <set>
#include <string>

#include "config/area_list.h"
#include "config/config_file.h"
#include "config/crashmail_prefs.h"
#include "config/fidoconfig.h"
#include "config/formats.h"
#include "config/settings.h"
#include "report/fatal.h"
#include "report/status.h"

namespace tavo {

namespace {

// Turns the areas listed by the fidoconfig and crashmail.prefs readers into entries of
// settings.areas. read_tosser_lists maps each file name and hands the reader's result to
// take_list, which passes the areas to ListedAreas::add in list order. One ListedAreas serves both
// files, so a tag repeated in both is reported once. The path map and any configured names must be
// in settings beforehand, as both are consulted here.
uint8_t flags_of(const ListedArea& listed) {
  uint8_t flags = 0;
  if (listed.passthru) flags |= AREA_PASSTHRU;
  if (listed.kind == ListedArea::netmail) flags |= AREA_NETMAIL;
  if (listed.kind == ListedArea::dupe) flags |= AREA_EXCLUDED | AREA_DUPE;
  return flags;
}

class ListedAreas {
 public:
  void add(const ListedArea& listed);

 private:
  std::set<std::string> reported_;  // tags said to be listed again
};

void ListedAreas::add(const ListedArea& listed) {
  const std::string place = place_text(listed.file, static_cast<size_t>(listed.line));
  // This test comes before the format check, so a repeated tag with an unknown format is reported
  // only as a repeat.
  if (const AreaEntry* known = find_listed_area(listed.tag)) {
    // insert gives second as true only for a tag not yet in the set, which silences later repeats.
    if (reported_.insert(listed.tag).second)
      show_activity(place + ": area " + listed.tag + " is listed before, at " +
                    place_text(known->listed.file, known->listed.line) + "; taken from there");
    return;
  }
  // A passthru area may name no format: it is never opened.
  const MessageBaseFormat* format =
      listed.format.empty() ? &format_of_type(0) : format_of_word(listed.format);
  // An area left out here adds no entry to settings.areas.
  if (format == nullptr) {
    show_activity(place + ": area " + listed.tag + " has an unknown format " + listed.format + "; left out");
    return;
  }
  AreaEntry entry;
  entry.tag = listed.tag;
  entry.path = listed.path;
  entry.type = format->type;
  entry.flags = flags_of(listed);
  entry.listed = SourcePlace{listed.file, static_cast<size_t>(listed.line)};
  // Growing the vector can move its entries, so pointers to them must not be kept across calls.
  settings.areas.push_back(std::move(entry));
}

// Shows what the reader said, adds the areas and gives back the sysop's
// name; a file the reader could not open ends the run.
std::string take_list(const AreaListRead& read, const char* what, const std::string& path,
                      ListedAreas& areas) {
  // This comes first, so diagnostics of a file that did not open are not shown.
  if (!read.opened) fatal_error(std::string("Can't open ") + what + "! (" + path + ")");
  for (const Diagnostic& d : read.diagnostics)
    show_activity(place_text(d.file, static_cast<size_t>(d.line)) + ": " + d.text);
  for (const ListedArea& listed : read.areas) areas.add(listed);
  return read.sysop;
}

}  // namespace

void read_tosser_lists() {
  Settings& s = settings;
  ListedAreas areas;
  const Environment environment = Environment::process();
  std::string sysop, named_by;
  if (!s.fidoconfig_path.empty()) {
    const std::string path = s.path_map.map(s.fidoconfig_path);
    show_activity("Reading: " + path);
    sysop = take_list(read_fidoconfig(path, s.path_map, environment), "fidoconfig", path, areas);
    named_by = path;
  }
  if (!s.crashmail_prefs_path.empty()) {
    const std::string path = s.path_map.map(s.crashmail_prefs_path);
    show_activity("Reading: " + path);
    std::string prefs_sysop = take_list(read_crashmail_prefs(path, s.path_map), "crashmail.prefs", path, areas);
    // sysop and named_by change together, so the message below names the file the name came from.
    // A name from the fidoconfig is kept.
    if (sysop.empty()) {
      sysop = prefs_sysop;
      named_by = path;
    }
  }
  // The order of the tests matters: add_name_entry runs only when no name exists and a sysop was
  // found, and the message appears only if it returns true.
  if (s.names.empty() && !sysop.empty() && add_name_entry(sysop))
    show_activity("No NAME given: looking for " + sysop + ", the sysop of " + named_by);
}

}  // namespace tavo
