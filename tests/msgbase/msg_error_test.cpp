// Setting failures: the one helper that sets last_msg_error, the cause
// kept beside it (the system's errno and the file), keeping a failure
// through a clean-up, and the wait for a lock with its notice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "msgbase/lock_wait.h"
#include "msgbase/msgbase.h"
#include "platform/file.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

struct FailCase {
  const char* name;
  uint16_t code;      // given to the helper
  int error;          // the errno given (0: none)
  uint16_t expected;  // last_msg_error afterwards
  const char* reason;
};

// A full disk, a full quota and the file size limit are ERR_NO_DISK_SPACE
// whatever code the caller gives; every other errno keeps the caller's code.
TEST(MsgFail, SetsTheCodeAndTheCauseAndGivesMinusOne) {
  const FailCase cases[] = {
      {"permission", ERR_BAD_FILE, EACCES, ERR_BAD_FILE, "Permission denied"},
      {"no space", ERR_BAD_FILE, ENOSPC, ERR_NO_DISK_SPACE, "No space left on device"},
      {"quota", ERR_NO_ENTRY, EDQUOT, ERR_NO_DISK_SPACE, "Disk quota exceeded"},
      {"file size limit", ERR_BAD_FILE, EFBIG, ERR_NO_DISK_SPACE, "File too large"},
      {"a full disk given as such", ERR_NO_DISK_SPACE, EIO, ERR_NO_DISK_SPACE, "Input/output error"},
      {"no errno", ERR_BAD_FILE, 0, ERR_BAD_FILE, ""},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    last_msg_error = ERR_NONE;
    EXPECT_EQ(msg_fail(c.code, c.error, "/srv/fido/area.sqd"), -1);
    EXPECT_EQ(last_msg_error, c.expected);
    EXPECT_EQ(last_msg_cause().error, c.error);
    EXPECT_FALSE(last_msg_cause().locked);
    EXPECT_EQ(last_msg_cause().known(), c.error != 0);
    // A cause without a system reason names no file either.
    EXPECT_EQ(last_msg_cause().file, c.error != 0 ? "/srv/fido/area.sqd" : "");
    EXPECT_EQ(msg_cause_reason(last_msg_cause()), c.reason);
  }
}

TEST(MsgFail, AFailureWithoutASystemCauseClearsTheLastCause) {
  msg_fail(ERR_BAD_FILE, ENOSPC, "full.sqd");
  ASSERT_TRUE(last_msg_cause().known());
  EXPECT_EQ(msg_fail(ERR_MESSAGE_CHANGED), -1);
  EXPECT_EQ(last_msg_error, ERR_MESSAGE_CHANGED);
  EXPECT_EQ(last_msg_cause(), MsgCause{});
  EXPECT_EQ(msg_cause_reason(last_msg_cause()), "");
}

TEST(MsgFail, ALockAnotherProgramHoldsIsACauseOfItsOwn) {
  EXPECT_EQ(msg_fail_locked(ERR_NO_ENTRY, "area.jhr"), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_TRUE(last_msg_cause().locked);
  EXPECT_EQ(last_msg_cause().file, "area.jhr");
  EXPECT_EQ(msg_cause_reason(last_msg_cause()), "locked by another program");
  // The next failure replaces it.
  msg_fail(ERR_BAD_FILE, EACCES, "other");
  EXPECT_FALSE(last_msg_cause().locked);
  EXPECT_EQ(msg_cause_reason(last_msg_cause()), "Permission denied");
}

TEST(MsgFail, TheBoolFormGivesFalse) {
  EXPECT_FALSE(msg_failed(ERR_BAD_ARGUMENT));
  EXPECT_EQ(last_msg_error, ERR_BAD_ARGUMENT);
  EXPECT_FALSE(msg_failed(ERR_BAD_FILE, ENOSPC, "x"));
  EXPECT_EQ(last_msg_error, ERR_NO_DISK_SPACE);
}

// A write that failed takes the file's own error; a count that fell short
// with nothing said is a full disk.
TEST(MsgFail, WritesAndReadsTakeTheFilesError) {
  test::TempDir dir;
  const std::string name = dir.file("read-only");
  test::write_file(name, "bytes");
  File file = File::open(name, OpenMode::read);
  ASSERT_TRUE(file.is_open());
  ASSERT_LT(file.write_at(0, "x", 1), 1);
  EXPECT_EQ(msg_write_failed(ERR_BAD_FILE, file, name), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(last_msg_cause().error, EBADF);
  EXPECT_EQ(last_msg_cause().file, name);

  const File never_written;
  msg_write_failed(ERR_BAD_FILE, never_written, "short");
  EXPECT_EQ(last_msg_error, ERR_NO_DISK_SPACE);
  EXPECT_EQ(last_msg_cause().error, ENOSPC);

  // A read that came back short found the end of the file: no system cause,
  // whatever the file's last error was.
  msg_read_failed(ERR_BAD_FILE, 3, file, name);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_FALSE(last_msg_cause().known());
  msg_read_failed(ERR_BAD_FILE, -1, file, name);
  EXPECT_EQ(last_msg_cause().error, EBADF);
}

// A file a store could open for reading only (it falls back to that for a
// base it may not write) refuses a write with EBADF; the cause tells why
// it could not be opened for writing. Run as the unprivileged user, since
// root may open any file for writing.
TEST(MsgFail, AWriteRefusedByAReadOnlyOpenTellsWhyTheFileIsNotWritable) {
  if (!test::can_become_unprivileged()) GTEST_SKIP() << "root cannot become the unprivileged user here";
  test::TempDir dir;
  const std::string name = dir.file("base.jhr");
  test::write_file(name, "bytes");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!test::become_unprivileged()) _exit(10);
    File file = File::open(name, OpenMode::read);
    if (!file.is_open() || file.write_at(0, "x", 1) == 1) _exit(11);
    msg_write_failed(ERR_BAD_FILE, file, name);
    _exit(last_msg_cause().error == EACCES && last_msg_cause().file == name ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
}

TEST(MsgFailureKept, PutsTheFailureBackAfterTheCleanUp) {
  msg_fail(ERR_NO_DISK_SPACE, ENOSPC, "personal/.tavo-new-1-1");
  {
    MsgFailureKept kept;
    msg_fail(ERR_BAD_FILE, EACCES, "personal/.tavo-new-1-1");
    msg_fail(ERR_MESSAGE_CHANGED);
  }
  EXPECT_EQ(last_msg_error, ERR_NO_DISK_SPACE);
  EXPECT_EQ(last_msg_cause().error, ENOSPC);
  EXPECT_EQ(last_msg_cause().file, "personal/.tavo-new-1-1");
}

std::vector<std::string> notices;
void note_wait(const std::string& file) { notices.push_back(file); }

// again() says to try once more until the time is up; the notice comes once,
// after a second, and only for a wait that lasts that long.
TEST(LockWait, TellsTheNoticeOnceAfterASecond) {
  set_lock_wait_notice(note_wait);
  struct Case {
    int wait_ms;
    size_t notices;
  } cases[] = {{300, 0}, {LOCK_NOTICE_MS + 300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait_ms);
    notices.clear();
    const auto start = std::chrono::steady_clock::now();
    LockWait wait("area.sqd", c.wait_ms, 25);
    int tries = 0;
    while (wait.again()) ++tries;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.wait_ms));
    EXPECT_GT(tries, 1);
    EXPECT_EQ(notices.size(), c.notices);
    if (!notices.empty()) {
      EXPECT_EQ(notices.front(), "area.sqd");
    }
  }
  set_lock_wait_notice(nullptr);
}

}  // namespace
}  // namespace tavo
