// Entry points of the Squish store (a data file and an index file per area).
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"

namespace tavo {

// `base` is the base name without extension.
AreaHandle* squish_open_area(const std::string& base, uint16_t mode, uint16_t type);
// 1 when both base.sqd and base.sqi exist, else 0.
int squish_area_exists(const std::string& base);
// The base's data file "<base>.sqd" as found with the letter case ignored.
std::string squish_base_file(const std::string& base);
// 1 when a change of the base whose index file is `index_path` (the name
// as found on disk) was cut off half-way (its marker file is there): until
// an open of the area repairs it, its index may list a message that is
// gone or miss one that was being written.
int squish_change_pending(const std::string& index_path);

}  // namespace tavo
