// The scanner's entry point: chooses the areas to scan and scans them.
//
// Without an echotoss log every area of the list is scanned in list
// order; with one (-F) the areas its lines name, in line order, then the
// forced areas it did not name. Each area is looked at once per run.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"

namespace tavo {

// The tag of the area being scanned, for the transfer's log line.
extern std::string current_area_tag;

void scan_areas(std::vector<AreaEntry>& areas);

void scan_area_list(std::vector<AreaEntry>& areas);
void scan_echotoss_log(std::vector<AreaEntry>& areas);

// The first entry whose tag equals `text` (letter case ignored), or
// nullptr. A line feed at the end of `text` is removed first.
AreaEntry* find_area(std::vector<AreaEntry>& areas, std::string& text);

void scan_area(AreaEntry& entry);

}  // namespace tavo
