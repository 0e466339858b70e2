// The one record of run settings, filled from the command line, the
// configuration file and Squish.cfg, and the lists of names and areas.
//
// The driver owns `settings` for the whole run. Texts are kept whole: no
// path, tag or name is ever cut to a field width in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/path_map.h"
#include "msgbase/msgbase.h"

namespace tavo {

// What happens to a personal message.
constexpr int MODE_LIST = 1;
constexpr int MODE_MOVE = 2;
constexpr int MODE_COPY = 3;

// Where the scan of an area starts.
constexpr int SCAN_FROM_LASTREAD = 1;
constexpr int SCAN_FROM_ALL = 2;

// AreaEntry flags.
constexpr uint8_t AREA_PASSTHRU = 0x01;
constexpr uint8_t AREA_SCANNED = 0x02;
constexpr uint8_t AREA_EXCLUDED = 0x04;
constexpr uint8_t AREA_FORCED = 0x08;
constexpr uint8_t AREA_DUPE = 0x10;  // a DUPEAREA (excluded as well)
// A netmail area: scanned only when FORCEd or named by the echotoss log.
constexpr uint8_t AREA_NETMAIL = 0x20;

// A to-name field holds 35 characters; a longer NAME can never match.
constexpr size_t NAME_LIMIT = 35;

struct NameEntry {
  std::string name;  // as written between the quotes, case kept
};

// A file and a line of it: where an area was listed.
struct SourcePlace {
  std::string file;
  size_t line = 0;  // from 1; 0: no line
};

struct AreaEntry {
  std::string tag;   // upper case
  std::string path;  // directory (*.MSG) or base name (Squish, JAM), no trailing separator
  int32_t type = AREA_TYPE_MSG;
  uint8_t flags = 0;
  SourcePlace listed;  // the line that listed it first
};

// The line the configuration is reading now; the areas made from it are
// listed there.
extern SourcePlace reading_place;

struct AreaPattern {
  std::string pattern;  // upper case, at least 2 characters
};

struct Settings {
  std::string config_path = "TAVO.CFG";
  std::string echotoss_path;
  std::string squish_cfg_path;
  std::string personal_area_path;
  SourcePlace personal_area_place;  // the TAVOAREA line
  int personal_area_type = AREA_TYPE_MSG;
  std::string areas_bbs_path;
  std::string fidoconfig_path;       // FIDOCONFIG: "" when none is read
  std::string crashmail_prefs_path;  // CRASHMAILPREFS: "" when none is read
  PathMap path_map;                  // PATHMAP lines, applied to the area lists
  std::string log_path;
  SourcePlace log_place;  // the LOG line
  bool dry_run = false;   // --dry-run: a scan that changes nothing
  int mode = MODE_COPY;
  int mark_received = 1;
  int scan_from = SCAN_FROM_LASTREAD;
  uint32_t attributes = 0x10009;
  int no_notes = 0;
  std::string charset = "CP437";  // of names and subjects whose message names none
  std::string lastread_user;      // JAMUSER: whose lastread record a JAM base is scanned from
  std::vector<NameEntry> names;
  std::vector<AreaEntry> areas;
  std::vector<AreaPattern> force_patterns;
  std::vector<AreaPattern> exclude_patterns;
};

extern Settings settings;

}  // namespace tavo
