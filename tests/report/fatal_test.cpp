// Ending the run: what a fatal error leaves in the log, and running out of
// memory through either path.
#include "report/fatal.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>

#include "report/memory.h"
#include "report/status.h"
#include "screen/screen.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

// A regular expression for the start of an entry: the time is matched by its shape, as the clock
// differs from run to run. The line break stands in front of an entry, not behind it.
const char* STAMP = "\r\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TAVO ";

// Runs `action` in a child that has the log open; returns the log's bytes.
template <typename Action>
std::string log_after_exit(Action action) {
  // The directory belongs to the parent, so the log outlives the child that writes it.
  test::TempDir dir;
  std::string path = dir.file("tavo.log");
  set_display_mode(DisplayMode::none);
  // The child has to exit with status 1; an action that returned would fail the test. The empty
  // pattern accepts whatever stderr holds.
  EXPECT_EXIT(
      {
        open_log(path);
        action();
      },
      ::testing::ExitedWithCode(1), "");
  return test::read_file(path);
}

TEST(FatalTest, MessageTwiceThenTheErrorEnd) {
  std::string log = log_after_exit([] { fatal_error("Can't write the copy!"); });
  std::string entry = std::string(STAMP);
  // regex_match has to cover the whole log, so an extra entry or a closing line break would fail
  // here.
  EXPECT_TRUE(std::regex_match(log, std::regex(entry + "Can't write the copy!" + entry +
                                               "Can't write the copy!" + entry +
                                               "End, exiting with error!")))
      << log;
}

// The cause follows the first of the two entries.
TEST(FatalTest, CauseFollowsTheFirstMessage) {
  std::string log = log_after_exit([] {
    fatal_error("Error writing message!", FailureCause{.reason = "File too large", .file = "personal.sqd"});
  });
  std::string entry = std::string(STAMP);
  EXPECT_TRUE(std::regex_match(log, std::regex(entry + "Error writing message!" + entry +
                                               "Cause: File too large: personal\\.sqd" + entry +
                                               "Error writing message!" + entry + "End, exiting with error!")))
      << log;
}

TEST(FatalTest, OutOfMemoryThroughOperatorNew) {
  std::string log = log_after_exit([] {
    install_memory_handler();
    // Calls the installed handler directly, as operator new would on failure, without having to
    // use up memory.
    std::get_new_handler()();
  });
  // Two exclamation marks tell this path from calloc_or_fail, whose message has one. The line
  // break matched here is the one that starts the next entry.
  EXPECT_NE(log.find("TAVO Not enough memory!!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("End, exiting with error!"), std::string::npos);
}

TEST(FatalTest, ZeroFilledBlockThatCannotBeHad) {
  // The product does not fit in size_t, so the request fails however much memory is free.
  std::string log = log_after_exit([] { calloc_or_fail(SIZE_MAX / 2, 4); });
  EXPECT_NE(log.find("TAVO Not enough memory!\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("memory!!"), std::string::npos);
}

TEST(FatalTest, BlocksThatCanBeHad) {
  MemoryBlock zeroed = calloc_or_fail(16, 4);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
  // malloc may return null for zero bytes, so a request for none must not be mistaken for running
  // out of memory.
  MemoryBlock plain = alloc_or_fail(0);
  EXPECT_NE(plain.get(), nullptr);
}

}  // namespace
}  // namespace tavo
