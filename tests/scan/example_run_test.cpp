// The example systems of examples/, run as they are shipped (on a copy):
// the mail each finds, area by area, and what it leaves in the personal
// area.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/jam_check.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

// What one shipped system must produce. The output lines are a sample, the subjects a complete
// list: additional output is accepted, an additional copy is not.
struct Example {
  const char* name;
  const char* directory;  // under examples/
  // The format in which the personal base is read back; it has to agree with what the example's
  // own configuration sets up.
  uint16_t personal_type;
  std::vector<std::string> lines;     // output lines the run shows
  std::set<std::string> subjects;     // of the copies in the personal area
};

// Runs each example twice on the same copied tree: the first run must find the listed mail, the
// second must leave the personal area as it was.
TEST(ExampleRun, EachExampleSystemFindsItsMail) {
  const Example examples[] = {
      {"TAVO.CFG, Squish.cfg and Areas.bbs",
       "",
       AREA_TYPE_SQUISH,
       {area_line("BAD_MSGS", "Excluded, skipping.."), area_line("PASS.THRU", "Passthru, skipping.."),
        area_line("JAM.TALK", "Scanned 3 messages."), "Msg from Ulla Vik (Your JAM area)",
        "Msg from Anna Berg (Your nodelist)", "Msg from Petra Quist (Upload)"},
       {"Re: For sale", "Your nodelist", "Link down?", "Points", "Upload", "Your JAM area"}},
      {"a fidoconfig",
       "fidoconfig",
       AREA_TYPE_JAM,
       {"No NAME given: looking for Sysop Example, the sysop of config",
        area_line("NETMAIL", "Netmail, skipping.."), area_line("DUPES", "Excluded, skipping.."),
        area_line("PASS.THRU", "Passthru, skipping.."), area_line("OS2.CHAT", "Scanned 1 index entries."),
        "Msg from Karin Lund (Old OS/2 box)"},
       {"Lost echo", "Your JAM setup", "Fidonews article", "Local files", "Old OS/2 box"}},
  };
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    SystemTree tree;
    // The entire examples directory is copied, also for an example that lives in a subdirectory,
    // so the runs write to the temporary tree and leave the shipped files alone.
    std::filesystem::copy(TAVO_EXAMPLES, tree.root(), std::filesystem::copy_options::recursive);
    const std::string root = tree.path(example.directory);
    const RunResult run = run_vazuz(root, {});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    for (const std::string& line : example.lines) EXPECT_TRUE(run.has_line(line)) << line << "\n" << run.output;
    // Leaving out the first letter catches both "Error" and "error".
    EXPECT_FALSE(run.has_line_containing("rror")) << run.output;
    // Reads the base afresh at each call, so the same lambda serves after both runs. A multiset
    // keeps repeats: if "Points" were copied twice it would count 2 against the expected 1, which
    // a plain set would hide.
    auto copies = [&] {
      std::multiset<std::string> subjects;
      for (const SquishMessage& m : read_squish_base(root + "/personal", example.personal_type))
        subjects.insert(m.header.subject);
      return subjects;
    };
    EXPECT_EQ(copies(), std::multiset<std::string>(example.subjects.begin(), example.subjects.end())) << run.output;
    if (example.personal_type == AREA_TYPE_JAM) {
      EXPECT_EQ(check_jam_base(root + "/personal"), "");
    }
    // A second run finds everything taken.
    const RunResult again = run_vazuz(root, {});
    ASSERT_EQ(again.exit_code, 0) << again.output;
    // The same subjects with the same counts as before: the second run has added no further copy
    // of mail already taken.
    EXPECT_EQ(copies(), std::multiset<std::string>(example.subjects.begin(), example.subjects.end())) << again.output;
  }
}

}  // namespace
}  // namespace tavo::test
