// The personal area of a run: opened once for the whole scan, and told
// apart from the echo areas by the file it is, not by its spelling.
//
// Every source area with personal mail and the summary message write into
// the same personal area. While a scan holds it (between hold_personal_area
// and release_personal_area) it is opened when a message first needs it
// and stays open until the scan ends, so it is opened and its directory or
// index read once per run, not once per source area. Outside a scan each
// use opens and closes it. The stores keep a long-open area in step with
// other programs: the *.MSG store reads the directory again when the next
// number turns out to be taken, the Squish store merges its header with
// the one on disk.
//
// An area list may name the personal area as an echo area too, spelled
// another way ("./personal", an absolute path, other letter case, a
// symbolic link). Scanning it would copy the copies again, so the scan
// driver asks is_personal_area of every area before it scans it.
#pragma once

#include <string>

#include "config/settings.h"
#include "msgbase/msgbase.h"

namespace tavo {

// The personal area, opened now unless the scan holds it open already. One
// that cannot be opened ends the run with the message `failure`.
AreaHandle* use_personal_area(const std::string& failure);

// Done with the area use_personal_area gave: closed unless the scan holds
// it. False when closing it failed.
bool done_with_personal_area(AreaHandle* area);

// From now on the personal area stays open once used.
void hold_personal_area();
// Closes the held area, if it was opened. False when closing it failed.
bool release_personal_area();

// True when `entry` is the personal area: a base of the same type whose
// file (the directory of a *.MSG area, the data file of a Squish base) is
// the personal area's file, by device and inode. Where either base does
// not exist, so that there is no file to tell, by the path, letter case
// ignored.
bool is_personal_area(const AreaEntry& entry);

}  // namespace tavo
