// Reporting the message base layer's failures and lock waits (see
// store_failure.h).
#include "scan/store_failure.h"

#include "msgbase/msgbase.h"

namespace tavo {

namespace {

FailureCause cause_of(const MsgCause& cause) {
  return FailureCause{.reason = msg_cause_reason(cause), .file = cause.file};
}

void tell_lock_wait(const std::string& file) {
  show_failure("Waiting for a lock..", cause_of(MsgCause{.error = 0, .locked = true, .file = file}));
}

}  // namespace

FailureCause store_cause() { return cause_of(last_msg_cause()); }

void show_store_failure(std::string_view text) { show_failure(text, store_cause()); }

void report_lock_waits() { set_lock_wait_notice(tell_lock_wait); }

}  // namespace tavo
