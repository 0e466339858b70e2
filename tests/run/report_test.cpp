// What a run reports about damaged areas, end to end: in plain output an
// area's errors follow its Scanning Area line, and in the log every such
// error names its area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

// Four areas: a *.MSG area whose path is a file, a Squish area whose index
// is a directory, one whose index is cut inside an entry, and a good one
// with a message for John Doe.
struct DamagedAreas {
  SystemTree tree;
  // The longest tag the display shows whole.
  const std::string long_tag = "FIDONET.A.VERY.LONG.AREA.TAG.OF.39.CHRS";
  DamagedAreas() {
    tree.write_file("notadir", "a file where a directory should be");
    tree.make_msg_area("dirindex.sqi");
    tree.write_file("short.sqi", std::string(13, '\0'));
    tree.make_msg_area("good");
    StoredMessage m;
    m.subject = "Hello";
    write_msg(tree.path("good"), 1, m);
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA FILE.AREA notadir", "ECHOAREA DIR.INDEX dirindex -$",
                       "ECHOAREA " + long_tag + " short -$", "ECHOAREA GOOD good"});
  }
};

// The output lines from the first that starts with `tag` to the next
// Scanning Area line of another area (or the end of the scan).
std::vector<std::string> lines_of_area(const RunResult& run, const std::string& tag,
                                       const std::vector<std::string>& tags) {
  std::vector<std::string> lines = run.lines();
  auto starts = [](const std::string& line, const std::string& t) {
    return line.rfind(t, 0) == 0 && (line.size() == t.size() || line[t.size()] == ' ');
  };
  auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return starts(l, tag); });
  std::vector<std::string> result;
  for (auto it = first; it != lines.end(); ++it) {
    bool other_area = std::any_of(tags.begin(), tags.end(), [&](const std::string& t) {
      return t != tag && starts(*it, t);
    });
    if (other_area || it->rfind("Done!", 0) == 0) break;
    result.push_back(*it);
  }
  return result;
}

// Each error is followed by its cause, where the system gave one.
TEST(AreaReports, ErrorsFollowTheirAreaLine) {
  DamagedAreas f;
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> tags = {"FILE.AREA", "DIR.INDEX", f.long_tag, "GOOD"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"FILE.AREA", {"Error opening notadir! (MSGBASE returned NULL-handle)", "Cause: Not a directory: notadir"}},
      {"DIR.INDEX", {"Error opening dirindex!", "Cause: Is a directory: dirindex.sqi"}},
      {f.long_tag, {"Error in index!"}},
  };
  for (const auto& [tag, reports] : expected) {
    std::vector<std::string> lines = lines_of_area(run, tag, tags);
    ASSERT_EQ(lines.size(), reports.size() + 1) << tag << "\n" << run.output;
    EXPECT_EQ(lines[0], tag);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), reports) << tag;
  }
  // An outcome given after a line of another window comes as a line of
  // its own, tag in front.
  std::vector<std::string> good = lines_of_area(run, "GOOD", tags);
  ASSERT_GE(good.size(), 2u) << run.output;
  EXPECT_EQ(good[0], area_line("GOOD", "Scanned 1 messages."));
  EXPECT_EQ(good[1], "Msg from Some Sender (Hello)");
}

TEST(AreaReports, LogNamesTheAreaOfEveryError) {
  DamagedAreas f;
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> log = f.tree.log();
  std::vector<std::string> errors;
  for (const std::string& entry : log)
    if (entry.find("Error") != std::string::npos) errors.push_back(entry);
  ASSERT_EQ(errors.size(), 3u) << run.output;
  EXPECT_EQ(errors[0].rfind("FILE.AREA: Error opening notadir!", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "DIR.INDEX: Error opening dirindex!");
  // The tag stands outside the cut of the text to 50 characters.
  EXPECT_EQ(errors[2], f.long_tag + ": Error in index!");
  // Lines outside any area name none.
  EXPECT_NE(std::find(log.begin(), log.end(), "Personal mail found in GOOD!"), log.end());
  EXPECT_EQ(log[log.size() - 2].rfind("Done! Total runtime:", 0), 0u) << log[log.size() - 2];
}

// A fatal error inside an area names it on both of its log entries.
TEST(AreaReports, FatalErrorInAnAreaNamesIt) {
  SystemTree tree;
  tree.make_msg_area("good");
  write_msg(tree.path("good"), 1, StoredMessage{});
  // The run lock beside it can be had, the *.MSG directory cannot be made.
  tree.write_file("personal", "a file where the personal area's directory should be");
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA GOOD good", "TAVOAREA personal"});
  RunResult run = tree.run();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  std::vector<std::string> log = tree.log();
  ASSERT_GE(log.size(), 3u);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], "GOOD: Error opening local area (personal)!");
  EXPECT_EQ(log[log.size() - 3], "GOOD: Cause: Not a directory: personal");
  EXPECT_EQ(log[log.size() - 2], "GOOD: Error opening local area (personal)!");
  EXPECT_EQ(log.back(), "End, exiting with error!");
}

// Where the file system keeps no locks, a Squish base's lock cannot be
// had at all: the run does not wait for it, and says why.
TEST(AreaReports, ALockTheFileSystemCannotGiveIsNotWaitedFor) {
  SystemTree tree;
  tree.make_msg_area("good");
  write_msg(tree.path("good"), 1, StoredMessage{});
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA GOOD good", "TAVOTYPE SQUISH"});
  ::setenv("TAVO_TEST_VAZUZ_NOLOCK", VAZUZ_NOLOCK, 1);
  RunOptions options;
  options.program_variable = "TAVO_TEST_VAZUZ_NOLOCK";
  options.environment = {{"TAVO_NO_LOCKS_ON", "/personal.sqd"}};
  RunResult run = tree.run({}, options);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.output.find("Waiting for a lock.."), std::string::npos) << run.output;
  const std::vector<std::string> lines = run.lines();
  auto failure = std::find(lines.begin(), lines.end(), "Error opening local area (personal)!");
  ASSERT_NE(failure, lines.end()) << run.output;
  ASSERT_NE(failure + 1, lines.end());
  EXPECT_EQ(*(failure + 1), "Cause: No locks available: personal.sqd");
}

}  // namespace
}  // namespace tavo::test
