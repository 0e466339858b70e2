// The run lock: two runs of the program never work on one personal area
// at once.
//
// A run holds an exclusive open-file-description lock (F_OFD_SETLK, a
// write lock over the whole file) on "<personal area>.lck", the lock file
// beside the personal area: beside the directory of a *.MSG area, beside
// the .sqd and .sqi of a Squish base. It is taken before the first area is
// scanned and held until the scan, the summary and its marks are done. A
// run that finds it held tries again every 100 ms and, after 10 seconds,
// ends with exit code 1 saying that another run is in progress.
//
// The lock is a file of its own because neither base can carry it: a
// *.MSG area is a directory, which cannot be opened for a write lock, and
// the lock on byte 0 of a Squish .sqd is the one tossers and readers take
// around each change, so holding it for a whole run would keep them out
// for as long.
//
// The file is created when missing and never removed. Removing a lock file
// races: a run waiting on the old file takes its lock after the removal
// while a third run creates a new file and locks that one, and two runs
// work at once. An OFD lock ends with the process that holds it, so a run
// that is killed leaves no stale lock; the empty file left behind costs
// nothing. A lock file that is not a regular file (a symbolic link, a
// pipe) is not used, and the run ends: nothing is created through it.
//
// On a file system that has no locks the run goes on without one and says
// so, as the log does.
#pragma once

#include <string>

namespace tavo {

// The lock file of the personal area at `personal_path`: "<path>.lck", or
// the existing file whose name differs from that only in letter case.
std::string run_lock_path(const std::string& personal_path);

// Takes the run lock of settings.personal_area_path, waiting up to 10
// seconds for another run to end; otherwise the run ends.
void take_run_lock();
void release_run_lock();

}  // namespace tavo
