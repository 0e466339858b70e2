// Entry points of the *.MSG store (one file per message in a directory).
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"

namespace tavo {

AreaHandle* msg_open_area(const std::string& path, uint16_t mode, uint16_t type);
// 1 when the directory exists (sets ERR_NONE), else 0.
int msg_area_exists(const std::string& path);

}  // namespace tavo
