// A hook called before every write call to a file, for the crash tests.
//
// The program never sets it. The crash-test build of the program
// (tests/crash) sets it to a function that kills the process after a given
// number of writes, so a test can stop a run at every point where it
// changes something on disk.
#pragma once

namespace tavo {

using WriteHook = void (*)();
extern WriteHook write_hook;

inline void fault_hook_before_write() {
  if (write_hook != nullptr) write_hook();
}

}  // namespace tavo
