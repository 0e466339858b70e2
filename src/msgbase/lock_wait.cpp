// Waiting for a lock, and the notice of a wait (see lock_wait.h).
#include "msgbase/lock_wait.h"

#include <thread>

#include "msgbase/msgbase.h"

namespace tavo {

namespace {
LockWaitNotice lock_wait_notice = nullptr;
}

void set_lock_wait_notice(LockWaitNotice notice) { lock_wait_notice = notice; }

LockWait::LockWait(std::string file, int wait_ms, int retry_ms)
    : file_(std::move(file)), start_(std::chrono::steady_clock::now()), wait_(wait_ms), retry_(retry_ms) {}

bool LockWait::again() {
  const auto waited = std::chrono::steady_clock::now() - start_;
  // The limit is tested before sleeping, so a wait of 0 ms ends at the first call, while the last
  // sleep can run past the limit by up to `retry_ms`.
  if (waited >= wait_) return false;
  if (!noticed_ && waited >= std::chrono::milliseconds(LOCK_NOTICE_MS)) {
    // Set even when no notice is installed, so one installed later stays silent for this wait.
    noticed_ = true;
    if (lock_wait_notice != nullptr) lock_wait_notice(file_);
  }
  std::this_thread::sleep_for(retry_);
  return true;
}

}  // namespace tavo
