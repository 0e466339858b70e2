// Squish areas are not scanned yet: they are reported and passed over.
#include "scan/squish_index_scan.h"

#include "run/status.h"
#include "scan/scan_text.h"

namespace tavo {

void scan_squish_index(const AreaEntry& entry) {
  show_activity(format_text("Squish area %s not scanned yet.", entry.tag.c_str()));
}

}  // namespace tavo
