// Two runs on one personal area: the second waits for the first's lock on
// "personal.lck" (held here by the test, or by another run), goes on when
// it is released within 10 seconds, and otherwise ends with exit code 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "scan/fixture_tree.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

constexpr const char* WAITING = "Another run is in progress, waiting..";

StoredMessage personal(const std::string& subject) {
  StoredMessage m;
  m.subject = subject;
  return m;
}

// The lock another run would hold on the personal area's lock file.
File hold_run_lock(const SystemTree& tree) {
  File lock = File::open(tree.path("personal.lck"), OpenMode::create);
  EXPECT_TRUE(lock.is_open());
  EXPECT_TRUE(lock.try_lock(0, 0));
  return lock;
}

// An echo area ECHO1 with one message to John Doe, and the configuration.
void make_echo(SystemTree& tree, const std::vector<std::string>& extra = {}) {
  tree.make_msg_area("echo1");
  write_msg(tree.path("echo1"), 1, personal("Mine"));
  std::vector<std::string> config = {"NAME \"John Doe\"", "ECHOAREA ECHO1 echo1"};
  config.insert(config.end(), extra.begin(), extra.end());
  tree.write_config(config);
}

TEST(RunLock, SecondRunGivesUpAfterTenSecondsAndTouchesNothing) {
  SystemTree tree;
  make_echo(tree);
  File lock = hold_run_lock(tree);
  const auto start = std::chrono::steady_clock::now();
  RunResult run = tree.run();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(run.has_line(WAITING)) << run.output;
  EXPECT_TRUE(run.has_line("Another run is in progress! (personal.lck)")) << run.output;
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_FALSE(tree.exists("personal"));
  EXPECT_EQ(read_msg(tree.path("echo1"), 1).attributes, 0);
}

// For both formats the lock file is "personal.lck" beside the area.
TEST(RunLock, LockReleasedWithinTheWaitLetsTheRunGoOn) {
  for (bool squish : {false, true}) {
    SCOPED_TRACE(squish ? "Squish" : "*.MSG");
    SystemTree tree;
    make_echo(tree, squish ? std::vector<std::string>{"TAVOTYPE SQUISH"} : std::vector<std::string>{});
    File lock = hold_run_lock(tree);
    BackgroundRun run(tree.root(), {}, ".run-output");
    ASSERT_TRUE(run.wait_for_output(WAITING, 60));
    ASSERT_TRUE(lock.close());
    RunResult result = run.finish();
    EXPECT_EQ(result.exit_code, 0) << result.output;
    if (squish) {
      std::vector<SquishMessage> copies = read_squish_base(tree.path("personal"));
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies[0].header.subject, "Mine");
    } else {
      ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
    }
    EXPECT_EQ(read_msg(tree.path("echo1"), 1).attributes, 0x0004);
    // The lock file stays: removing it would let two runs in at once.
    EXPECT_TRUE(tree.exists("personal.lck"));
  }
}

// Two MOVE runs started together, again and again: they take turns, and
// every message ends up in the personal area exactly once.
TEST(RunLock, TwoMoveRunsAtOnceTakeEveryMessageOnce) {
  SystemTree tree;
  tree.make_msg_area("echo1");
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO1 echo1", "MODE MOVE"});
  constexpr int ROUNDS = 3, PER_ROUND = 20;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE(round);
    for (int i = 1; i <= PER_ROUND; ++i) {
      write_msg(tree.path("echo1"), i, personal("R" + std::to_string(round) + " " + std::to_string(i)));
    }
    File lock = hold_run_lock(tree);
    BackgroundRun first(tree.root(), {}, ".first-output");
    BackgroundRun second(tree.root(), {}, ".second-output");
    ASSERT_TRUE(first.wait_for_output(WAITING, 60));
    ASSERT_TRUE(second.wait_for_output(WAITING, 60));
    ASSERT_TRUE(lock.close());
    RunResult a = first.finish(), b = second.finish();
    EXPECT_EQ(a.exit_code, 0) << a.output;
    EXPECT_EQ(b.exit_code, 0) << b.output;
    EXPECT_TRUE(msg_numbers(tree.path("echo1")).empty());
  }
  std::vector<std::string> subjects;
  for (uint32_t n : msg_numbers(tree.path("personal"))) subjects.push_back(read_msg(tree.path("personal"), n).subject);
  std::sort(subjects.begin(), subjects.end());
  std::vector<std::string> expected;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 1; i <= PER_ROUND; ++i) expected.push_back("R" + std::to_string(round) + " " + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(subjects, expected);
}

// A lock file that is a symbolic link is not used, and nothing is made
// where it points.
TEST(RunLock, LockFileThatIsASymbolicLinkEndsTheRun) {
  SystemTree tree;
  make_echo(tree);
  std::filesystem::create_symlink("elsewhere", tree.path("personal.lck"));
  RunResult run = tree.run();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(run.has_line_containing("Can't open lock file! (personal.lck: ")) << run.output;
  EXPECT_TRUE(run.has_line("Error opening local area (personal)!")) << run.output;
  EXPECT_FALSE(tree.exists("elsewhere"));
  EXPECT_FALSE(tree.exists("personal"));
  EXPECT_EQ(read_msg(tree.path("echo1"), 1).attributes, 0);
}

}  // namespace
}  // namespace tavo::test
