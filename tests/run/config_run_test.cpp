// The configuration files as sysops bring them, end to end: no personal
// area, and values the program does not know. Each run is checked by what
// it left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

StoredMessage to_john(const std::string& subject) {
  StoredMessage m;
  m.subject = subject;
  return m;
}

// Every entry of the tree, with its length, to tell that nothing changed.
std::vector<std::string> tree_listing(const SystemTree& tree) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    std::string name = entry.path().string().substr(tree.root().size());
    if (entry.is_regular_file()) name += " " + std::to_string(entry.file_size());
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

size_t count_lines_containing(const RunResult& run, const std::string& text) {
  auto lines = run.lines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

TEST(ConfigRun, NoPersonalAreaEndsTheRunBeforeAnyAreaIsTouched) {
  const char* cases[] = {nullptr, "TAVOAREA", "TAVOAREA /", "TAVOAREA \\"};
  for (const char* personal : cases) {
    SCOPED_TRACE(personal ? personal : "no TAVOAREA line");
    SystemTree tree;
    tree.make_msg_area("echo");
    write_msg(tree.path("echo"), 1, to_john("Hello"));
    std::vector<std::string> config = {"NAME \"John Doe\"", "ECHOAREA ECHO echo", "TAVOTYPE SQUISH",
                                       "MODE MOVE", "LOG tavo.log"};
    // The tree writes "TAVOAREA personal" unless a line names the keyword.
    config.push_back(personal ? personal : "; TAVOAREA left out");
    tree.write_config(config);
    if (!personal) {
      std::string text = tree.read_file("TAVO.CFG");
      tree.write_file("TAVO.CFG", text.substr(0, text.find("TAVOAREA personal")));
    }
    std::vector<std::string> before = tree_listing(tree);
    std::string message = tree.read_file("echo/1.msg");
    RunResult run = tree.run();
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_TRUE(run.has_line("No personal area: TAVOAREA missing or empty!")) << run.output;
    EXPECT_FALSE(run.has_line_containing("ECHO  ")) << "no area is scanned\n" << run.output;
    EXPECT_EQ(tree.read_file("echo/1.msg"), message);
    std::filesystem::remove(tree.path("tavo.log"));
    EXPECT_EQ(tree_listing(tree), before) << "nothing is created, moved or deleted";
  }
}

// Each value the program does not know is reported with its keyword and
// what is used instead, and has the effect it always had.
TEST(ConfigRun, UnknownValuesAreReportedWithWhatIsUsed) {
  SystemTree tree;
  tree.make_msg_area("echo");
  write_msg(tree.path("echo"), 1, to_john("Hello"));
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", "MODE MOVEX", "TAVOTYPE SQIUSH",
                     "ATTRIBUTES XYZ", "SCANFROM SOME", "FORCE X", "EXCLUDE *", "MARKRECEIVED ON",
                     "NOTES MAYBE", "SQUISHCFG squish.cfg"});
  // Squish.cfg keywords serve the tosser too: not reported.
  tree.write_file("squish.cfg", "MODE MOVEX\nNotes later\n");
  tree.write_file("echo/lastread", u32_bytes(1));
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  for (const char* line :
       {"Unknown MODE MOVEX, using COPY!", "Unknown TAVOTYPE SQIUSH, using MSG!",
        "Unknown ATTRIBUTES XYZ, using none!", "Unknown SCANFROM SOME, using LASTREAD!",
        "FORCE pattern X too short, ignored!", "EXCLUDE pattern * too short, ignored!",
        "Unknown MARKRECEIVED ON, using NO!", "Unknown NOTES MAYBE, using YES!"}) {
    EXPECT_TRUE(run.has_line(line)) << line << "\n" << run.output;
  }
  EXPECT_EQ(count_lines_containing(run, "MOVEX"), 1u) << run.output;
  EXPECT_FALSE(run.has_line_containing("later")) << run.output;
  // COPY into a *.MSG personal area, scanned from the lastread position,
  // the source not marked, the copy with no attributes and with its note.
  EXPECT_TRUE(run.has_line(area_line("ECHO", "No new messages.."))) << run.output;
  tree.write_file("echo/lastread", u32_bytes(0));
  run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(msg_numbers(tree.path("echo")), (std::vector<uint32_t>{1}));
  EXPECT_EQ(read_msg(tree.path("echo"), 1).attributes, 0);
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
  StoredMessage copy = read_msg(tree.path("personal"), 1);
  EXPECT_EQ(copy.attributes, 0);
  EXPECT_EQ(copy.body.rfind(copy_note("Copied", "ECHO"), 0), 0u);
}

}  // namespace
}  // namespace tavo::test
