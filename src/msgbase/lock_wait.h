// Waiting for a lock another program holds: the stores' byte locks. A
// store tries its lock, and while another program holds it asks a
// LockWait whether to try again. After LOCK_NOTICE_MS of waiting the
// notice the program installed (set_lock_wait_notice, msgbase.h) hears of
// it, once; a store says nothing itself.
#pragma once

#include <chrono>
#include <string>

namespace tavo {

constexpr int LOCK_NOTICE_MS = 1000;

class LockWait {
 public:
  // A wait for the lock of `file`, of up to `wait_ms`, trying again every `retry_ms`.
  LockWait(std::string file, int wait_ms, int retry_ms);
  // After a try that found the lock held: false when the wait is over,
  // else true once `retry_ms` have passed. Gives the notice on the first
  // call after LOCK_NOTICE_MS.
  bool again();

 private:
  std::string file_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds wait_;
  std::chrono::milliseconds retry_;
  bool noticed_ = false;
};

}  // namespace tavo
