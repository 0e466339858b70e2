// Two processes on one Squish base: the byte lock keeps one out while the
// other holds it (a change waits for it, and fails rather than go on
// without it), header counts merge, and a mixed run of writes and
// deletions from both leaves a consistent base with every message in it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/fault_hooks.h"
#include "squish/squish_fixture.h"
#include "squish/squish_state.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

AreaHandle* open_squish(const std::string& base) { return open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH); }

// A one-way signal between the processes of a test.
class Signal {
 public:
  Signal() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void send() { (void)!write(fds_[1], "x", 1); }
  bool wait() {
    char c;
    return read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

// Takes the area lock, trying again while the other process holds it.
bool lock_patiently(AreaHandle* area) {
  for (long tries = 0; tries < 50000000; ++tries) {
    if (area->ops.lock_area(area) == 0) return true;
    sched_yield();
  }
  return false;
}

// A child process that takes the byte lock of `base`, says so through
// `locked`, and keeps it until `release`.
pid_t hold_lock_in_child(const std::string& base, Signal& locked, Signal& release) {
  pid_t pid = fork();
  if (pid == 0) {
    AreaHandle* area = open_squish(base);
    if (area == nullptr || area->ops.lock_area(area) != 0) _exit(1);
    locked.send();
    release.wait();
    _exit(area->ops.close_area(area) == 0 ? 0 : 2);
  }
  return pid;
}

TEST(SquishSharing, LockHeldByAnotherProcessFailsAtOnce) {
  TempDir dir;
  std::string base = dir.path() + "/shared";
  raw_base_of(2).write(base);
  Signal locked, release;
  pid_t pid = hold_lock_in_child(base, locked, release);
  ASSERT_TRUE(locked.wait());
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  last_msg_error = ERR_NONE;
  EXPECT_EQ(area->ops.lock_area(area), -1);
  EXPECT_EQ(last_msg_error, ERR_NONE);
  EXPECT_EQ(area->locked, 0);
  release.send();
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(area->ops.lock_area(area), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

// The other process adds a message under its lock and lets go a little
// later; our deletion and write wait for it and then see its message.
TEST(SquishSharing, ChangesWaitForTheLockOfAnotherProcess) {
  TempDir dir;
  std::string base = dir.path() + "/wait";
  raw_base_of(2).write(base);
  Signal locked;
  pid_t pid = fork();
  if (pid == 0) {
    AreaHandle* area = open_squish(base);
    if (area == nullptr || area->ops.lock_area(area) != 0) _exit(1);
    locked.send();
    usleep(100 * 1000);
    if (add_message(area, "Ann", "theirs") != 0) _exit(2);
    _exit(area->ops.close_area(area) == 0 ? 0 : 3);
  }
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(locked.wait());
  EXPECT_EQ(area->ops.kill_message(area, 1), 0);
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(area->message_count, 2u);
  ASSERT_EQ(add_message(area, "Joe", "ours"), 0);
  EXPECT_EQ(message_text(area, 1), "text 2");
  EXPECT_EQ(message_text(area, 2), "theirs");
  EXPECT_EQ(message_text(area, 3), "ours");
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

int writes_seen = 0;
void count_write() { ++writes_seen; }

// A lock that is never let go: every change fails with ERR_NO_ENTRY after
// the wait and leaves both files as they were; closing the unchanged area
// writes nothing at all (not even the header as read, which could undo
// what the holder writes meanwhile).
TEST(SquishSharing, ChangesFailWhenTheLockIsNotLetGo) {
  TempDir dir;
  std::string base = dir.path() + "/held";
  raw_base_of(2).write(base);
  Signal locked, release;
  pid_t pid = hold_lock_in_child(base, locked, release);
  ASSERT_TRUE(locked.wait());
  const std::vector<uint8_t> data = read_file(base + ".sqd"), index = read_file(base + ".sqi");
  lock_wait_ms = 60;
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  expect_kill_and_add_fail(area, ERR_NO_ENTRY);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 2);
  ASSERT_NE(message, nullptr);
  MessageHeader header = make_header("Joe", "marked", ATTR_RECEIVED);
  last_msg_error = ERR_NONE;
  EXPECT_EQ(area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  ASSERT_EQ(area->ops.close_message(message), 0);
  writes_seen = 0;
  write_hook = count_write;
  ASSERT_EQ(area->ops.close_area(area), 0);
  write_hook = nullptr;
  lock_wait_ms = LOCK_WAIT_MS;
  EXPECT_EQ(writes_seen, 0);
  EXPECT_EQ(read_file(base + ".sqd"), data);
  EXPECT_EQ(read_file(base + ".sqi"), index);
  release.send();
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishSharing, CountsOfBothProcessesAddUp) {
  TempDir dir;
  std::string base = dir.path() + "/counts";
  raw_base_of(5).write(base);
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  auto three_from_another_process = [&](const char* prefix) {
    pid_t pid = fork();
    if (pid == 0) {
      AreaHandle* other = open_squish(base);
      if (other == nullptr) _exit(1);
      for (int n = 1; n <= 3; ++n) {
        if (add_message(other, "Ann", prefix + std::to_string(n)) != 0) _exit(2);
      }
      _exit(other->ops.close_area(other) == 0 ? 0 : 3);
    }
    return wait_child(pid);
  };

  // Ours adds one while the other program added three: 5 + 3 + 1.
  ASSERT_EQ(three_from_another_process("theirs "), 0);
  EXPECT_EQ(area->message_count, 5u);
  ASSERT_EQ(add_message(area, "Joe", "ours"), 0);
  EXPECT_EQ(area->message_count, 9u);
  EXPECT_EQ(message_text(area, 6), "theirs 1");
  EXPECT_EQ(message_text(area, 8), "theirs 3");
  EXPECT_EQ(message_text(area, 9), "ours");

  // Ours deletes one on a count it last saw as 9 while they added three more.
  ASSERT_EQ(three_from_another_process("more "), 0);
  ASSERT_EQ(area->ops.kill_message(area, 1), 0);
  EXPECT_EQ(area->message_count, 11u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
  area = open_squish(base);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_text(area, 1), "text 2");
  EXPECT_EQ(message_text(area, 11), "more 3");
  ASSERT_EQ(area->ops.close_area(area), 0);
}

// One process's share of the mixed run: rounds of two writes and one
// deletion, each round under the area lock. 0 when all went well.
int mixed_rounds(const std::string& base, const std::string& who, int rounds) {
  AreaHandle* area = open_squish(base);
  if (area == nullptr) return 1;
  for (int round = 0; round < rounds; ++round) {
    if (!lock_patiently(area)) return 2;
    std::string text = who + " " + std::to_string(round);
    if (add_message(area, "Joe", text + " a") != 0) return 3;
    if (add_message(area, "Joe", text + " b" + std::string(round % 7 * 40, '+')) != 0) return 4;
    if (area->ops.kill_message(area, 1 + static_cast<uint32_t>(round) % area->message_count) != 0) return 5;
    if (area->ops.unlock_area(area) != 0) return 6;
  }
  return area->ops.close_area(area) == 0 ? 0 : 7;
}

TEST(SquishSharing, MixedWritesAndDeletionsFromTwoProcessesStayConsistent) {
  TempDir dir;
  std::string base = dir.path() + "/mixed";
  raw_base_of(4).write(base);
  const int rounds = 40;
  pid_t pid = fork();
  if (pid == 0) _exit(mixed_rounds(base, "child", rounds));
  EXPECT_EQ(mixed_rounds(base, "parent", rounds), 0);
  EXPECT_EQ(wait_child(pid), 0);
  EXPECT_EQ(check_squish_base(base), "");

  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 4u + 2 * rounds);
  std::set<uint32_t> uids;
  for (uint32_t n = 1; n <= area->message_count; ++n) {
    uids.insert(area->ops.number_to_uid(area, n));
    EXPECT_NE(message_text(area, n).substr(0, 4), "<non") << n;
  }
  EXPECT_EQ(uids.size(), area->message_count);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo
