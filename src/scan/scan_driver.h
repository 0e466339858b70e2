// The scanner's entry point: chooses the areas to scan and scans them.
#pragma once

#include <vector>

#include "config/settings.h"

namespace tavo {

void scan_areas(std::vector<AreaEntry>& areas);

}  // namespace tavo
