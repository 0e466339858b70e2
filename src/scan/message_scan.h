// The message-by-message scan of a *.MSG area: every message from the
// lastread position on is opened and its header read; the ones addressed
// to a NAME go to the transfer.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "msgbase/msgbase.h"

namespace tavo {

// The first 4 bytes, little-endian, of the lastread file `path` (a Squish
// base's .SQL), found as find_entry finds it (`usual`: another spelling to
// try next, or ""); false when there are not 4, or when it is not a plain
// file.
bool read_lastread_file(const std::string& path, const std::string& usual, uint32_t& value);

// The number the scan of `area` starts behind, from the first 16-bit word
// of the area's "lastread" file: the message at or just below that value,
// or one below the first message above it; 0 without a usable lastread
// file (missing, shorter than 2 bytes, not a plain file).
uint32_t read_lastread(const AreaEntry& entry, AreaHandle* area);

// Scans the open *.MSG area and transfers what it finds.
void scan_messages(AreaHandle* area, const AreaEntry& entry);

}  // namespace tavo
