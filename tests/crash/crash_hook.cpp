// Linked into vazuz_crash only: with TAVO_CRASH_AFTER_WRITES=N in the
// environment the process kills itself with SIGKILL just before its
// (N+1)-th write call to any file; with TAVO_PAUSE_AFTER_WRITES=N it stops
// itself (SIGSTOP) once at that point instead and goes on when continued,
// so that a test can change the files under a run at a known moment.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "platform/fault_hooks.h"

namespace {

long limit = -1;
int signal_due = SIGKILL;
long writes_done = 0;

void signal_when_due() {
  if (writes_done++ != limit) return;
  ::kill(::getpid(), signal_due);
}

const bool installed = [] {
  for (auto [variable, signal] : {std::pair{"TAVO_CRASH_AFTER_WRITES", SIGKILL}, {"TAVO_PAUSE_AFTER_WRITES", SIGSTOP}}) {
    if (const char* value = std::getenv(variable)) {
      limit = std::strtol(value, nullptr, 10);
      signal_due = signal;
      tavo::write_hook = signal_when_due;
    }
  }
  return true;
}();

}  // namespace
