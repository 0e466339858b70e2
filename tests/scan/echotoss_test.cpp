// End-to-end runs with an echotoss log (-F): which areas are scanned, in
// which order, and what the run says about the log's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

// Four areas A1..A4, each with one message to John Doe; A3 is forced, A4
// forced and excluded.
struct TossFixture {
  SystemTree tree;
  TossFixture() {
    std::vector<std::string> config = {"NAME \"John Doe\"", "FORCE AREA3", "FORCE AREA4", "EXCLUDE AREA4"};
    for (int i = 1; i <= 4; ++i) {
      std::string dir = "a" + std::to_string(i);
      tree.make_msg_area(dir);
      StoredMessage m;
      m.subject = "to area " + std::to_string(i);
      write_msg(tree.path(dir), 1, m);
      config.push_back("ECHOAREA AREA" + std::to_string(i) + " " + dir);
    }
    tree.write_config(config);
  }
  // The areas whose message was copied, in copy order (from the subjects).
  std::vector<std::string> copied() const {
    std::vector<std::string> subjects;
    for (uint32_t n : msg_numbers(tree.path("personal"))) subjects.push_back(read_msg(tree.path("personal"), n).subject);
    return subjects;
  }
  // Output lines for areas, in order.
  static std::vector<std::string> area_lines(const RunResult& run) {
    std::vector<std::string> result;
    for (const std::string& line : run.lines()) {
      if (line.rfind("AREA", 0) == 0) result.push_back(line);
    }
    return result;
  }
};

TEST(EchotossRun, ScansNamedAreasInLogOrderThenForcedOnes) {
  TossFixture f;
  f.tree.write_file("echotoss.log", "area2\r\nAR\r\n\r\nAREA2\r\nNOSUCH\r\narea1 \r\nAREA3\r\nare\n");
  RunResult run = f.tree.run({"-Fechotoss.log"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(TossFixture::area_lines(run),
            (std::vector<std::string>{area_line("AREA2", "Scanned 1 messages."),
                                      area_line("AREA2", "Already Scanned, skipping.."),
                                      area_line("AREA1", "Scanned 1 messages."),
                                      area_line("AREA3", "Scanned 1 messages."),
                                      area_line("AREA4", "Excluded, skipping..")}))
      << run.output;
  EXPECT_TRUE(run.has_line("Scanning areas found in echotoss.log")) << run.output;
  EXPECT_TRUE(run.has_line("Unknown area: NOSUCH")) << run.output;
  EXPECT_FALSE(run.has_line_containing("Unknown area: area1")) << "blanks around a tag are dropped";
  EXPECT_TRUE(run.has_line("Unknown area: are")) << run.output;
  EXPECT_FALSE(run.has_line_containing("Unknown area: AR\n")) << run.output;
  EXPECT_EQ(f.copied(), (std::vector<std::string>{"to area 2", "to area 1", "to area 3"}));
  EXPECT_EQ(f.tree.read_file("echotoss.log"),
            "area2\r\nAR\r\n\r\nAREA2\r\nNOSUCH\r\narea1 \r\nAREA3\r\nare\n");
}

TEST(EchotossRun, MissingLogScansOnlyForcedAreas) {
  TossFixture f;
  RunResult run = f.tree.run({"-Fmissing.log"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(TossFixture::area_lines(run),
            (std::vector<std::string>{area_line("AREA3", "Scanned 1 messages."),
                                      area_line("AREA4", "Excluded, skipping..")}))
      << run.output;
  std::vector<std::string> log = f.tree.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Can't open missing.log!"), log.end());
  EXPECT_EQ(f.copied(), (std::vector<std::string>{"to area 3"}));
}

// A forced passthru area the log does not name gets its line in the forced
// pass and is left alone; one the log names twice is scanned the first time.
TEST(EchotossRun, ForcedPassthruAndTwiceNamedForcedArea) {
  SystemTree tree;
  for (const char* dir : {"p", "f"}) {
    tree.make_msg_area(dir);
    write_msg(tree.path(dir), 1, StoredMessage{});
  }
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA PASS p -0", "ECHOAREA FORCED f", "FORCE PASS",
                     "FORCE FORCED"});
  tree.write_file("toss.log", "FORCED\nforced\n");
  RunResult run = tree.run({"-Ftoss.log"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> lines;
  for (const std::string& line : run.lines()) {
    if (line.rfind("PASS", 0) == 0 || line.rfind("FORCED", 0) == 0) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{area_line("FORCED", "Scanned 1 messages."),
                                             area_line("FORCED", "Already Scanned, skipping.."),
                                             area_line("PASS", "Passthru, skipping..")}))
      << run.output;
  EXPECT_EQ(read_msg(tree.path("p"), 1).attributes, 0);
  EXPECT_EQ(msg_numbers(tree.path("personal")).size(), 1u);
}

TEST(EchotossRun, WithoutLogEveryAreaInListOrder) {
  TossFixture f;
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(f.copied(), (std::vector<std::string>{"to area 1", "to area 2", "to area 3"}));
}

}  // namespace
}  // namespace tavo::test
