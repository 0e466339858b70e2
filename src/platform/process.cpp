// POSIX implementation of the process look-ups.
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace tavo {

// Reports this process's id and probes others with signal 0, which delivers nothing.
uint64_t current_process_id() { return static_cast<uint64_t>(::getpid()); }

bool process_running(uint64_t pid) {
  // To kill(), 0 or a negative id would mean process groups.
  if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace tavo
