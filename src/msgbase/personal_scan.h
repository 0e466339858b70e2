// The scan of one area for personal mail, as every store offers it: what
// the scanner asks for, and what the store found. The store only reads;
// the scanner reports the outcome and hands what was found to the
// transfer, which opens the area through the table of formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

struct PersonalScanRequest {
  std::vector<std::string> names;  // the NAMEs, compared with to-names letter case ignored
  bool from_lastread = true;       // false: the whole area
  std::string lastread_user;       // a base that keeps the lastread of several users: whose; "" the first NAME's
  bool read_only = false;          // the scan may not change the base, not even to repair it
};

// Why a scan could not look at the area.
enum class ScanFailure {
  none,
  unreadable,     // its files could not be read ("Error opening <path>!")
  not_opened,     // the store would not open it ("Error opening <path>! (MSGBASE returned NULL-handle)")
  damaged_index,  // its index cannot be an index at all ("Error in index!")
  repair_due,     // a read-only scan met a base a change of ours left half-done
};

struct PersonalScan {
  ScanFailure failure = ScanFailure::none;
  bool empty = false;            // there is no area, or nothing in it
  bool nothing_new = false;      // everything in it lies at or below the lastread position
  uint32_t scanned = 0;          // messages (or index entries) looked at
  const char* counted = nullptr; // what `scanned` counts ("messages"); nullptr: no count is shown
  uint32_t damaged = 0;          // places where the scan went on past damage
  std::vector<uint32_t> found;   // UIDs addressed to a NAME, in scan order, once per NAME matched
};

}  // namespace tavo
