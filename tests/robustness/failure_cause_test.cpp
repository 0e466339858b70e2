// The causes of failures, end to end: vazuz shows and logs what the
// system said and the file it concerns behind the text of every failure
// that has a system cause. A lock another process keeps on a Squish .sqd
// or a JAM .jhr (with the notice of the wait after a second, and the
// cause once the wait is over), and a directory or base the run may not
// write (the run is made by the unprivileged user, since root ignores file
// modes). Nothing is lost in any case: the source keeps its message
// unmarked unless its copy is in the personal area.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "robustness/robustness_fixture.h"

namespace tavo::test {
namespace {

// The lines of the output, in order.
std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// True when `expected` stand in `lines` in this order, each right behind
// the one before it.
bool has_in_a_row(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  for (size_t i = 0; i + expected.size() <= lines.size(); ++i) {
    if (std::equal(expected.begin(), expected.end(), lines.begin() + static_cast<long>(i))) return true;
  }
  return false;
}

// The log's entries, without their time stamps.
std::vector<std::string> log_entries(const Tree& tree) {
  std::vector<std::string> entries;
  for (const std::string& line : lines_of(read_file(tree.path("tavo.log")))) {
    const size_t at = line.find(" TAVO ");
    std::string entry = at == std::string::npos ? line : line.substr(at + 6);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) entries.push_back(entry);
  }
  return entries;
}

// ---- A lock another process keeps ----

struct LockCase {
  const char* name;
  Store personal;
  Store source;
  bool source_locked;  // else the personal area's lock is kept
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

// The file whose byte 0 is the lock of the base at `path`.
std::string lock_file(const std::string& path, Store store) {
  return path + (store == Store::squish ? ".sqd" : ".jhr");
}

class KeptLock : public ::testing::TestWithParam<LockCase> {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
};

// The lock is kept past the run's wait (shortened to 2.5 seconds through
// the test build of the program): the run says after a second that it
// waits, naming the file, and the failure then names it as locked. A
// personal area that stays locked ends the run with nothing copied; a
// source that stays locked in MOVE keeps its message, unmarked, and the
// copy is taken back, so that the next run moves it once.
TEST_P(KeptLock, TheWaitIsToldAndTheFailureNamesTheLockedFile) {
  const LockCase& c = GetParam();
  Tree tree(c.personal);
  ASSERT_TRUE(add_letters(tree.personal_path(), c.personal, {letter_about("already there", true)}));
  const std::string source = tree.add_area("SOURCE", "source", c.source, {letter_about("locked out", true)});
  tree.write_config({"MODE MOVE", "LOG tavo.log"});
  const std::string locked = c.source_locked ? lock_file(source, c.source) : lock_file(tree.personal_path(), c.personal);
  const Snapshot before = snapshot(tree.root());
  File holder = File::open(locked, OpenMode::read_write);
  ASSERT_TRUE(holder.try_lock(0, 1));

  Outcome outcome = tree.run({{"TAVO_LOCK_WAIT_MS", "2500"}}, -1, vazuz_crash_path());
  holder.close();
  SCOPED_TRACE(outcome.output);
  const std::vector<std::string> lines = lines_of(outcome.output);
  const std::string cause = "Cause: locked by another program: " + locked;
  EXPECT_TRUE(has_in_a_row(lines, {"Waiting for a lock..", cause}));
  const std::vector<std::string> log = log_entries(tree);
  EXPECT_TRUE(has_in_a_row(log, {"SOURCE: Waiting for a lock..", "SOURCE: " + cause})) << read_file(tree.path("tavo.log"));

  auto personal = read_letters(tree.personal_path(), c.personal);
  auto left = read_letters(source, c.source);
  ASSERT_TRUE(personal && left);
  EXPECT_EQ(base_fault(tree.personal_path(), c.personal), "");
  EXPECT_EQ(base_fault(source, c.source), "");
  EXPECT_EQ(count_subject(*left, "locked out"), 1) << "the message left its locked area";
  if (c.source_locked) {
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(has_in_a_row(lines, {"Error setting 'received' status!", cause}));
    EXPECT_TRUE(has_in_a_row(lines, {"Cannot kill message #1!", cause}));
    EXPECT_TRUE(std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.rfind("Copy #", 0) == 0 && line.find(" taken back.") != std::string::npos;
                }) != lines.end());
    EXPECT_EQ(count_subject(*personal, "locked out"), 0);
    EXPECT_FALSE((*left)[0].header.attributes & ATTR_RECEIVED);
  } else {
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(has_in_a_row(lines, {"Error writing message!", cause}));
    EXPECT_TRUE(has_in_a_row(log, {"SOURCE: Error writing message!", "SOURCE: " + cause}));
    EXPECT_EQ(count_subject(*personal, "locked out"), 0);
    Snapshot after = snapshot(tree.root());
    for (const auto& [name, bytes] : before) {
      if (name.rfind("source", 0) == 0 || name.rfind("personal", 0) == 0) {
        EXPECT_EQ(after[name], bytes) << name << " changed";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptLock,
    ::testing::Values(LockCase{"Squish_personal_area_locked", Store::squish, Store::msg, false},
                      LockCase{"JAM_personal_area_locked", Store::jam, Store::msg, false},
                      LockCase{"Squish_source_locked", Store::msg, Store::squish, true},
                      LockCase{"JAM_source_locked", Store::msg, Store::jam, true}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// ---- What the run may not write ----

struct DeniedCase {
  const char* name;
  Store personal;
  // Takes the write permission away, given the tree; returns the file the
  // cause must name.
  std::string (*deny)(const Tree& tree);
  const char* failure;  // the start of the text the cause follows
  bool fatal;           // the run ends with it
};

void PrintTo(const DeniedCase& c, std::ostream* out) { *out << c.name; }

class Denied : public ::testing::TestWithParam<DeniedCase> {
 protected:
  void SetUp() override {
    init_message_base(MsgBaseParams{});
    if (!can_become_unprivileged()) GTEST_SKIP() << "root cannot become the unprivileged user here";
  }
};

TEST_P(Denied, TheFailureSaysPermissionDeniedForTheFile) {
  const DeniedCase& c = GetParam();
  Tree tree(c.personal);
  ASSERT_TRUE(add_letters(tree.personal_path(), c.personal, {letter_about("already there", true)}));
  const std::string source = tree.add_area("SOURCE", "source", Store::msg, {letter_about("denied", true)});
  tree.write_config({"MODE MOVE"});
  // The run lock file is there already: the run gets as far as the store.
  write_file(tree.personal_path() + ".lck", "");
  give_to_unprivileged(tree.root());
  const std::string file = c.deny(tree);

  Launch launch;
  launch.program = vazuz_path();
  launch.directory = tree.root();
  launch.args = {"-C" + tree.path("TAVO.CFG")};
  launch.unprivileged = true;
  Outcome outcome = run_child(launch);
  chmod(tree.root().c_str(), 0755);
  SCOPED_TRACE(outcome.output);
  ASSERT_NE(outcome.exit_code, 126) << "the child could not give up root";
  EXPECT_EQ(outcome.exit_code, c.fatal ? 1 : 0);
  const std::vector<std::string> lines = lines_of(outcome.output);
  bool named = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    named = named || (lines[i].rfind(c.failure, 0) == 0 && lines[i + 1].rfind("Cause: Permission denied: " + file, 0) == 0);
  }
  EXPECT_TRUE(named) << "no \"" << c.failure << "\" with the cause for " << file;
  auto left = read_letters(source, Store::msg);
  ASSERT_TRUE(left);
  EXPECT_EQ(count_subject(*left, "denied"), 1);
  EXPECT_FALSE((*left)[0].header.attributes & ATTR_RECEIVED);
}

std::string close_personal_directory(const Tree& tree) {
  chmod(tree.personal_path().c_str(), 0555);
  return tree.personal_path() + "/.tavo-new-";
}

std::string close_tree_directory(const Tree& tree) {
  for (const char* extension : {".sqd", ".sqi"}) std::remove((tree.personal_path() + extension).c_str());
  chmod(tree.root().c_str(), 0555);
  return tree.personal_path() + ".sqd";
}

std::string read_only_squish_base(const Tree& tree) {
  for (const char* extension : {".sqd", ".sqi"}) chmod((tree.personal_path() + extension).c_str(), 0444);
  return tree.personal_path() + ".sqd";
}

std::string read_only_jam_base(const Tree& tree) {
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    chmod((tree.personal_path() + extension).c_str(), 0444);
  }
  return tree.personal_path() + ".jhr";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Denied,
    ::testing::Values(
        DeniedCase{"MSG_personal_directory_read_only", Store::msg, close_personal_directory,
                   "Error opening message for write!", false},
        DeniedCase{"Squish_personal_area_cannot_be_made", Store::squish, close_tree_directory,
                   "Error opening local area (", true},
        DeniedCase{"Squish_personal_area_read_only", Store::squish, read_only_squish_base,
                   "Error opening local area (", true},
        DeniedCase{"JAM_personal_area_read_only", Store::jam, read_only_jam_base, "Error writing message!", true}),
    [](const ::testing::TestParamInfo<DeniedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::test
