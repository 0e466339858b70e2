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
#include "report/status.h"  // current_area_tag: the area being scanned

namespace tavo {

void scan_areas(std::vector<AreaEntry>& areas);

void scan_area_list(std::vector<AreaEntry>& areas);
void scan_echotoss_log(std::vector<AreaEntry>& areas);

// The first entry whose tag equals `tag` (letter case ignored), or nullptr.
AreaEntry* find_area(std::vector<AreaEntry>& areas, std::string_view tag);

void scan_area(AreaEntry& entry);

}  // namespace tavo
