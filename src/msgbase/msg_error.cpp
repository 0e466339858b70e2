// Setting failures: last_msg_error and the cause the layer keeps beside
// it (see msgbase.h).
#include <cerrno>

#include "msgbase/msgbase.h"

namespace tavo {

namespace {

MsgCause current_cause;

// The disk, a quota or the file size limit is full.
bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A write or a lock refused on a file that could be opened for reading
// only (EBADF) is told by what stops it from being opened for writing
// (EACCES, EROFS): that is what the sysop can mend.
int reason_of(int error, const std::string& file) {
  if (error != EBADF || file.empty()) return error;
  File probe = File::open(file, OpenMode::read_write, OPEN_REGULAR_ONLY);
  return probe.is_open() ? error : probe.error();
}

}  // namespace

const MsgCause& last_msg_cause() { return current_cause; }

std::string msg_cause_reason(const MsgCause& cause) {
  if (cause.locked) return "locked by another program";
  return cause.error != 0 ? error_text(cause.error) : std::string();
}

int16_t msg_fail(uint16_t code) { return msg_fail(code, 0, std::string()); }

int16_t msg_fail(uint16_t code, int error, const std::string& file) {
  error = reason_of(error, file);
  last_msg_error = disk_full(error) ? ERR_NO_DISK_SPACE : code;
  current_cause = MsgCause{.error = error, .locked = false, .file = error != 0 ? file : std::string()};
  return -1;
}

int16_t msg_fail_locked(uint16_t code, const std::string& file) {
  last_msg_error = code;
  current_cause = MsgCause{.error = 0, .locked = true, .file = file};
  return -1;
}

int16_t msg_write_failed(uint16_t code, const File& file, const std::string& name) {
  return msg_fail(code, file.error() != 0 ? file.error() : ENOSPC, name);
}

int16_t msg_read_failed(uint16_t code, long got, const File& file, const std::string& name) {
  return msg_fail(code, got < 0 ? file.error() : 0, name);
}

MsgFailureKept::MsgFailureKept() : code_(last_msg_error), cause_(current_cause) {}

MsgFailureKept::~MsgFailureKept() {
  last_msg_error = code_;
  current_cause = std::move(cause_);
}

}  // namespace tavo
