// Entry points of the *.MSG store (one file per message in a directory).
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/personal_scan.h"

namespace tavo {

AreaHandle* msg_open_area(const std::string& path, uint16_t mode, uint16_t type);
// 1 when the directory exists (sets ERR_NONE), else 0.
int msg_area_exists(const std::string& path);
// The area's directory as found with the letter case ignored.
std::string msg_base_file(const std::string& path);
// The first 16-bit word of the area's "lastread" file, the sysop's; false
// when it is missing, not a plain file, or shorter than 2 bytes.
bool msg_lastread(const std::string& path, uint32_t& lastread);
// Looks through the messages above the lastread position (the whole area
// without `from_lastread` or a lastread file) for those addressed to a
// NAME. 0 (an area that does not exist is empty); -1 when the area cannot
// be opened (scan.failure says so, last_msg_error why).
int16_t msg_scan_personal(const std::string& path, const PersonalScanRequest& request, PersonalScan& scan);

}  // namespace tavo
