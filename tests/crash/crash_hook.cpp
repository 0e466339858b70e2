// Linked into vazuz_crash only: with TAVO_CRASH_AFTER_WRITES=N in the
// environment the process kills itself with SIGKILL just before its
// (N+1)-th write call to any file.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fault_hooks.h"

namespace {

long crash_limit = -1;
long writes_done = 0;

void crash_when_due() {
  if (writes_done++ >= crash_limit) ::kill(::getpid(), SIGKILL);
}

const bool installed = [] {
  if (const char* value = std::getenv("TAVO_CRASH_AFTER_WRITES")) {
    crash_limit = std::strtol(value, nullptr, 10);
    tavo::write_hook = crash_when_due;
  }
  return true;
}();

}  // namespace
