// Linked into vazuz_crash only: with TAVO_CRASH_AFTER_WRITES=N in the
// environment the process kills itself with SIGKILL just before its
// (N+1)-th write call to any file; with TAVO_PAUSE_AFTER_WRITES=N it stops
// itself (SIGSTOP) once at that point instead and goes on when continued,
// so that a test can change the files under a run at a known moment. With
// TAVO_LOCK_WAIT_MS=N the Squish and JAM stores wait N milliseconds for a
// lock another program holds instead of 10 seconds.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "jam/jam_state.h"
#include "platform/fault_hooks.h"
#include "squish/squish_state.h"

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
  if (const char* value = std::getenv("TAVO_LOCK_WAIT_MS")) {
    tavo::lock_wait_ms = tavo::jam_lock_wait_ms = static_cast<int>(std::strtol(value, nullptr, 10));
  }
  return true;
}();

}  // namespace
