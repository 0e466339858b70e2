// The processes behind the names of temporary files: a store puts its own
// process id into the names of the files it works with, so that a later
// run can tell the leftovers of a process that has ended from the files of
// one still at work.
#pragma once

#include <cstdint>

namespace tavo {

uint64_t current_process_id();

// False only when no process has the id (kill(pid, 0) fails with ESRCH);
// a process that exists but may not be signalled counts as running.
bool process_running(uint64_t pid);

}  // namespace tavo
