// Crash-after-N-writes hook of test builds (see fault_hooks.h).
#include "platform/fault_hooks.h"

#ifdef TAVO_TEST_HOOKS
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace tavo {

void fault_hook_before_write() {
  static const long limit = [] {
    const char* value = std::getenv("TAVO_CRASH_AFTER_WRITES");
    return value ? std::strtol(value, nullptr, 10) : -1L;
  }();
  static long writes = 0;
  if (limit >= 0 && writes++ >= limit) ::kill(::getpid(), SIGKILL);
}

}  // namespace tavo
#endif
