// Fault injection for the crash tests, compiled in only with TAVO_TEST_HOOKS.
//
// With TAVO_CRASH_AFTER_WRITES=N in the environment, the process kills
// itself with SIGKILL just before its (N+1)-th write call to any file, so a
// test can stop a run at every point where it changes something on disk.
// In a normal build the hook is an empty inline function.
#pragma once

namespace tavo {

#ifdef TAVO_TEST_HOOKS
void fault_hook_before_write();
#else
inline void fault_hook_before_write() {}
#endif

}  // namespace tavo
