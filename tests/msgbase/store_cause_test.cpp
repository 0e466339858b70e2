// The causes every store leaves beside its error code: a lock another
// program holds (with the notice of the wait after a second), a file size
// limit that stops a write, and a directory the store may not write in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "config/formats.h"
#include "jam/jam_state.h"
#include "msgbase/lock_wait.h"
#include "msgbase/msgbase.h"
#include "platform/file.h"
#include "squish/squish_state.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

struct StoreRow {
  const char* name;
  uint16_t type;
  const char* locked_file;  // the extension whose byte 0 is the lock; "" for none
  const char* grown_file;   // the file a long text makes grow: an extension, or the prefix of a new
                            // message's file in a *.MSG directory
};

const StoreRow STORES[] = {
    {"MSG", AREA_TYPE_MSG, "", "/.tavo-new-"},
    {"Squish", AREA_TYPE_SQUISH, ".sqd", ".sqd"},
    {"JAM", AREA_TYPE_JAM, ".jhr", ".jdt"},
};

MessageHeader header_to(const std::string& to) {
  MessageHeader header;
  header.from_name = "Sender";
  header.to_name = to;
  header.subject = "test";
  return header;
}

// A new message with `text`, through the calling order of a copy: the
// result of the first failing step, or 0.
int16_t add_message(AreaHandle* area, const std::string& text) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) return -1;
  const MessageHeader header = header_to("Sysop");
  const auto length = static_cast<uint32_t>(text.size());
  if (area->ops.write_message(message, 0, &header, text.data(), length, length, 0, nullptr) != 0) {
    MsgFailureKept kept;
    area->ops.discard_message(message);
    return -1;
  }
  return area->ops.close_message(message);
}

AreaHandle* make_area(const StoreRow& store, const std::string& base) {
  AreaHandle* area = open_area(base, AREA_OPEN_CREATE_IF_MISSING, store.type);
  if (area != nullptr) add_message(area, "first\r");
  return area;
}

std::vector<std::string> notices;
void note_wait(const std::string& file) { notices.push_back(file); }

class StoreCause : public ::testing::TestWithParam<StoreRow> {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
  test::TempDir dir;
  std::string base = dir.file("area");
};

// Another holder of the byte lock (an open file description of its own,
// as another program has) keeps it past the wait: the change fails with
// ERR_NO_ENTRY and the cause "locked" on the lock's file, after one notice.
TEST_P(StoreCause, ALockKeptPastTheWaitIsNamed) {
  const StoreRow& store = GetParam();
  if (*store.locked_file == '\0') GTEST_SKIP() << "the *.MSG store locks no base";
  AreaHandle* area = make_area(store, base);
  ASSERT_NE(area, nullptr);
  const std::string locked = base + store.locked_file;
  File holder = File::open(locked, OpenMode::read_write);
  ASSERT_TRUE(holder.try_lock(0, 1));
  const int squish_wait = lock_wait_ms, jam_wait = jam_lock_wait_ms;
  lock_wait_ms = jam_lock_wait_ms = LOCK_NOTICE_MS + 300;
  notices.clear();
  set_lock_wait_notice(note_wait);

  EXPECT_EQ(add_message(area, "second\r"), -1);
  set_lock_wait_notice(nullptr);
  lock_wait_ms = squish_wait;
  jam_lock_wait_ms = jam_wait;
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_TRUE(last_msg_cause().locked);
  EXPECT_EQ(last_msg_cause().file, locked);
  EXPECT_EQ(notices, std::vector<std::string>{locked});
  holder.close();
  EXPECT_EQ(area->ops.close_area(area), 0);
}

// A write the file size limit stops: ERR_NO_DISK_SPACE, with EFBIG on the
// file that was to grow. Run in a child, which the limit is set for.
TEST_P(StoreCause, AFullDiskNamesTheFileThatCouldNotGrow) {
  const StoreRow& store = GetParam();
  AreaHandle* area = make_area(store, base);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.close_area(area), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    AreaHandle* again = open_area(base, AREA_OPEN_EXISTING, store.type);
    rlimit limit{4096, 4096};
    if (again == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    if (add_message(again, std::string(20000, 't')) != -1) _exit(11);
    if (last_msg_error != ERR_NO_DISK_SPACE) _exit(12);
    if (last_msg_cause().error != EFBIG) _exit(13);
    if (last_msg_cause().file.rfind(base + store.grown_file, 0) != 0) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setup, 11: the write went through, 12: the code, 13: the errno, "
                                       "14: the file";
}

// A directory the store may not write in (run by an unprivileged user,
// since root ignores file modes): the new base or the new message cannot
// be made, and the cause is EACCES on the file it was to be.
TEST_P(StoreCause, ADirectoryThatCannotBeWrittenInNamesTheFile) {
  const StoreRow& store = GetParam();
  if (!test::can_become_unprivileged()) GTEST_SKIP() << "root cannot become the unprivileged user here";
  // The *.MSG area is the directory itself; a Squish or JAM base is made in it.
  const std::string closed = dir.file("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  const std::string where = store.type == AREA_TYPE_MSG ? closed : closed + "/area";
  if (store.type == AREA_TYPE_MSG) {
    AreaHandle* area = make_area(store, where);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->ops.close_area(area), 0);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!test::become_unprivileged()) _exit(10);
    AreaHandle* area = open_area(where, AREA_OPEN_CREATE_IF_MISSING, store.type);
    if (area != nullptr && add_message(area, "text\r") != -1) _exit(11);
    if (last_msg_cause().error != EACCES) _exit(12);
    if (last_msg_cause().file.rfind(closed + "/", 0) != 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod(closed.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot give up root, 11: the write went through, 12: the errno, "
                                       "13: the file";
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreCause, ::testing::ValuesIn(STORES),
                         [](const ::testing::TestParamInfo<StoreRow>& info) { return std::string(info.param.name); });

// A *.MSG message another run of ours has open for writing: the open for
// writing fails with ERR_MESSAGE_CHANGED, its cause the lock on the file.
TEST(MsgStoreCause, AMessageHeldByAnotherRunIsLocked) {
  init_message_base(MsgBaseParams{});
  test::TempDir dir;
  const std::string area_path = dir.file("area");
  AreaHandle* area = make_area(STORES[0], area_path);
  ASSERT_NE(area, nullptr);
  File holder = File::open(area_path + "/1.msg", OpenMode::read_write);
  ASSERT_TRUE(holder.try_lock(0, 1));
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1), nullptr);
  EXPECT_EQ(last_msg_error, ERR_MESSAGE_CHANGED);
  EXPECT_TRUE(last_msg_cause().locked);
  EXPECT_EQ(last_msg_cause().file, area_path + "/1.msg");
  EXPECT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo
