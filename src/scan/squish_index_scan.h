// The scan of a Squish area through its index file.
#pragma once

#include "config/settings.h"

namespace tavo {

void scan_squish_index(const AreaEntry& entry);

}  // namespace tavo
