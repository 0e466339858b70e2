// The personal area of a run, opened once for the whole scan.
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
#pragma once

#include <string>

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

}  // namespace tavo
