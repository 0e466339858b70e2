// The configuration files as sysops bring them, end to end: no personal
// area, files made on other systems (line ends, byte order marks), lines
// longer than the reader takes, and values the program does not know.
// Each run is checked by what it left on disk.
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

// A system whose files all use one style of line end, with or without a
// byte order mark: TAVO.CFG names Squish.cfg and Areas.bbs; the area
// LOCAL.CHAT comes from Areas.bbs and is named by the echotoss log.
struct ForeignFiles {
  SystemTree tree;
  ForeignFiles(const std::string& end, bool mark) {
    std::string bom = mark ? "\xEF\xBB\xBF" : "";
    auto lines = [&](const std::vector<std::string>& all) {
      std::string text = bom;
      for (const std::string& line : all) text += line + end;
      return text;
    };
    tree.make_msg_area("local");
    write_msg(tree.path("local"), 1, to_john("Found"));
    tree.make_msg_area("fido");
    write_msg(tree.path("fido"), 1, to_john("Also found"));
    tree.write_file("TAVO.CFG", lines({"NAME \"John Doe\"", "TAVOAREA personal", "LOG tavo.log",
                                       "SQUISHCFG squish.cfg", "AREASBBS areas.bbs", "MODE COPY"}));
    tree.write_file("squish.cfg", lines({"EchoArea FIDO.TALK fido", "Address 2:280/1"}));
    tree.write_file("areas.bbs", lines({"My System", "local LOCAL.CHAT 2:280/2", "fido FIDO.TALK"}));
    tree.write_file("echotoss.log", lines({"LOCAL.CHAT", " \tfido.talk \t"}));
  }
};

TEST(ConfigRun, LineEndsAndByteOrderMarksOfOtherSystems) {
  struct Style {
    const char* name;
    const char* end;
  } styles[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}, {"CR CR LF", "\r\r\n"}};
  for (const Style& style : styles) {
    for (bool mark : {false, true}) {
      SCOPED_TRACE(std::string(style.name) + (mark ? " with byte order mark" : ""));
      ForeignFiles f(style.end, mark);
      RunResult run = f.tree.run({"-Fechotoss.log"});
      ASSERT_EQ(run.exit_code, 0) << run.output;
      EXPECT_TRUE(run.has_line(area_line("LOCAL.CHAT", "Scanned 1 messages."))) << run.output;
      EXPECT_TRUE(run.has_line(area_line("FIDO.TALK", "Scanned 1 messages."))) << run.output;
      EXPECT_FALSE(run.has_line_containing("Unknown")) << run.output;
      EXPECT_FALSE(run.has_line_containing("\r")) << run.output;
      std::vector<std::string> subjects;
      for (uint32_t n : msg_numbers(f.tree.path("personal")))
        subjects.push_back(read_msg(f.tree.path("personal"), n).subject);
      EXPECT_EQ(subjects, (std::vector<std::string>{"Found", "Also found"}));
      EXPECT_FALSE(f.tree.log().empty()) << "the LOG line is read";
    }
  }
}

// A comment of 4,150 characters whose tail reads "MODE MOVE" is one line:
// the run stays a COPY run.
TEST(ConfigRun, OverlongLineIsOneLine) {
  SystemTree tree;
  tree.make_msg_area("echo");
  write_msg(tree.path("echo"), 1, to_john("Kept"));
  // A whole buffer of comment, then blanks and what reads like a keyword.
  std::string comment = "; " + std::string(4094, 'x') + std::string(45, ' ') + "MODE MOVE";
  ASSERT_EQ(comment.size(), 4150u);
  tree.write_config({comment, "NAME \"John Doe\"", "ECHOAREA ECHO echo"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(count_lines_containing(run, "too long"), 1u) << run.output;
  EXPECT_TRUE(run.has_line("Line 1 too long, rest ignored! (TAVO.CFG)")) << run.output;
  EXPECT_EQ(msg_numbers(tree.path("echo")), (std::vector<uint32_t>{1}));
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
  EXPECT_EQ(read_msg(tree.path("personal"), 1).body, copy_note("Copied", "ECHO") + to_john("").body);
}

// The tail of a long Areas.bbs comment is no area line, and the tail of a
// long echotoss line names no area to scan.
TEST(ConfigRun, OverlongAreaListAndEchotossLinesAreOneLine) {
  SystemTree tree;
  for (const char* dir : {"echo", "echo2"}) {
    tree.make_msg_area(dir);
    write_msg(tree.path(dir), 1, to_john(dir));
  }
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", "AREASBBS areas.bbs"});
  // The first line fills 7 bytes of the reader's buffer, the comment the
  // other 4089, then goes on with what reads like an area line.
  tree.write_file("areas.bbs", "System\n; " + std::string(4089 - 2, 'y') + " echo2 ECHO2\n");
  tree.write_file("toss.log", std::string(4096, 'z') + "ECHO\nECHO2\n");
  RunResult run = tree.run({"-Ftoss.log"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(count_lines_containing(run, "too long"), 2u) << run.output;
  EXPECT_TRUE(run.has_line("Line 2 too long, rest ignored! (areas.bbs)")) << run.output;
  EXPECT_TRUE(run.has_line("Line 1 too long, rest ignored! (toss.log)")) << run.output;
  EXPECT_TRUE(run.has_line("Unknown area: " + std::string(3584, 'z'))) << run.output;
  EXPECT_TRUE(run.has_line("Unknown area: ECHO2")) << run.output;
  EXPECT_FALSE(run.has_line_containing(area_line("ECHO", "Scanned"))) << run.output;
  EXPECT_TRUE(msg_numbers(tree.path("personal")).empty());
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
