// Reporting what the message base layer says about a failure: its text
// beside the cause the layer keeps (msgbase.h, last_msg_cause), and the
// notice of a wait for a lock another program holds.
#pragma once

#include <string_view>

#include "report/status.h"

namespace tavo {

// The cause of the layer's last failure, for the report.
FailureCause store_cause();
// Shows and logs `text` with the cause of the layer's last failure.
void show_store_failure(std::string_view text);
// Has the stores' lock waits reported: after a second of waiting, "Waiting
// for a lock.." with the cause line naming the locked file.
void report_lock_waits();

}  // namespace tavo
