// The scanner's entry point: chooses the areas to scan and scans them.
//
// Without an echotoss log every area of the list is scanned in list
// order, but for the netmail areas that are not FORCEd; with one (-F) the
// areas its lines name, in line order, then the forced areas it did not
// name. Each area is looked at once per run.
// An echotoss line is a tag with white space around it (dropped); lines
// of fewer than three characters are passed over.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "msgbase/personal_scan.h"
#include "report/status.h"  // current_area_tag: the area being scanned

namespace tavo {

// Scans the areas of the run. A dry run (settings.dry_run) scans them all
// the same but changes nothing: no run lock, no personal area, every base
// opened read-only, and a base due for a repair is reported and passed by.
void scan_areas(std::vector<AreaEntry>& areas);

void scan_area_list(std::vector<AreaEntry>& areas);
void scan_echotoss_log(std::vector<AreaEntry>& areas);

// The area tag an echotoss log line names, or "" for a line that names none.
std::string echotoss_tag(std::string_view line);

// The first entry whose tag equals `tag` (letter case ignored), or nullptr.
AreaEntry* find_area(std::vector<AreaEntry>& areas, std::string_view tag);

// `named`: the echotoss log names the area.
void scan_area(AreaEntry& entry, bool named = false);

// What a run does with an area the first time it meets it: scans it, or
// passes it by (in this order of tests: a passthru, an excluded area, a
// DUPEAREA, a netmail area neither FORCEd nor `named` by the echotoss log,
// the personal area itself).
enum class AreaAction { scan, passthru, excluded, dupe, netmail, personal };
AreaAction area_action(const AreaEntry& entry, bool named = false);

// What a scan for personal mail asks of the stores in this run.
PersonalScanRequest personal_scan_request();

}  // namespace tavo
