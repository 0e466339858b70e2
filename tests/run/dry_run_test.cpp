// --dry-run end to end: a whole scan over *.MSG, Squish and JAM areas that
// leaves the tree exactly as it was (every file's bytes, every name, every
// time stamp: no copy, no mark, no log, no run lock, no personal area),
// lists exactly the messages a run then takes, and reports a base whose
// repair is due without repairing it. Also over bases a real tosser wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/child_run.h"
#include "support/interop.h"
#include "support/squish_bases.h"
#include "support/tree_snapshot.h"

namespace tavo::test {
namespace {

SquishMessage from_to(const std::string& from, const std::string& to, const std::string& subject,
                      const std::string& control = "", uint32_t attributes = 0) {
  SquishMessage m = squish_message(to, subject, "Hello.\r", attributes);
  m.header.from_name = from;
  if (!control.empty()) m.control += control;
  return m;
}

// Three areas, one of each format, with personal mail (some of it already
// received, names in three character sets), mail for others, and a
// passthru area. No personal area and no log yet.
struct MailTree {
  SystemTree tree;
  explicit MailTree(const std::string& mode = "COPY") {
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA MSG.AREA echo/msg", "ECHOAREA SQ.AREA echo/sq -$",
                       "ECHOAREA JAM.AREA echo/jam -J", "ECHOAREA PASS.AREA echo/pass -$ -0", "MODE " + mode});
    tree.make_msg_area("echo/msg");
    StoredMessage received;
    received.attributes = 0x0004;
    write_msg(tree.path("echo/msg"), 1, received);
    StoredMessage other;
    other.to = "Somebody";
    write_msg(tree.path("echo/msg"), 2, other);
    StoredMessage cp437;  // no CHRS line: the default, CP437
    cp437.from = "J\x94rg";
    cp437.subject = "Gr\x81\xE1" "e";
    write_msg(tree.path("echo/msg"), 3, cp437);
    write_squish_base(tree.path("echo/sq"),
                      {from_to("J\xC3\xB6rg M\xC3\xBCller", "john doe", "Gr\xC3\xBC\xC3\x9F" "e", "\x01" "CHRS: UTF-8 4"),
                       from_to("Some Sender", "Somebody", "Not yours")});
    write_squish_base(tree.path("echo/jam"),
                      {from_to("\x88\xA2\xA0\xAD", "John Doe", "\x8F\xE0\xA8\xA2\xA5\xE2", "\x01" "CHRS: CP866 2"),
                       from_to("Some Sender", "John Doe", "Seen", "", ATTR_RECEIVED)},
                      AREA_TYPE_JAM);
  }
};

// The lines of a run without its last one (the run time).
std::vector<std::string> lines_but_runtime(const RunResult& run) {
  std::vector<std::string> lines = run.lines();
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.back().rfind("Done! Total runtime: ", 0), 0u) << lines.back();
    lines.pop_back();
  }
  return lines;
}

TEST(DryRun, ListsWhatARunTakesAndChangesNothing) {
  MailTree t;
  const TreeSnapshot before = snapshot_tree(t.tree.root());
  RunResult dry = t.tree.run({"--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.output << dry.errors;
  EXPECT_EQ(dry.errors, "");
  EXPECT_EQ(lines_but_runtime(dry), (std::vector<std::string>{
                                         "Reading: TAVO.CFG",
                                         "Warning: no Squish.cfg specified!",
                                         area_line("MSG.AREA", "Scanned 3 messages."),
                                         "Msg from Some Sender (rcvd, skipping..)",
                                         "Would copy MSG.AREA #3 from Jörg (Grüße)",
                                         area_line("SQ.AREA", "Scanned 2 index entries."),
                                         "Would copy SQ.AREA #1 from Jörg Müller (Grüße)",
                                         area_line("JAM.AREA", "Scanned 2 messages."),
                                         "Would copy JAM.AREA #1 from Иван (Привет)",
                                         "Msg from Some Sender (rcvd, skipping..)",
                                         area_line("PASS.AREA", "Passthru, skipping.."),
                                         "Personal messages: 5 found, 3 would be taken.",
                                         "Already received: 2, failed: 0.",
                                     }));
  EXPECT_EQ(tree_differences(before, snapshot_tree(t.tree.root())), "");

  // A run takes exactly those.
  RunResult run = t.tree.run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  for (const char* line : {"Msg from Jörg (Grüße)", "Msg from Jörg Müller (Grüße)", "Msg from Иван (Привет)",
                           "Personal messages: 5 found, 3 taken.", "Already received: 2, failed: 0."}) {
    EXPECT_TRUE(run.has_line(line)) << line << "\n" << run.output;
  }
  EXPECT_EQ(msg_numbers(t.tree.path("personal")).size(), 3u);
}

TEST(DryRun, EveryModeSaysWhatItWouldDo) {
  const std::pair<const char*, const char*> modes[] = {
      {"COPY", "Would copy"}, {"MOVE", "Would move"}, {"LIST", "Would list"}};
  for (const auto& [mode, verb] : modes) {
    SCOPED_TRACE(mode);
    MailTree t(mode);
    const TreeSnapshot before = snapshot_tree(t.tree.root());
    RunResult dry = t.tree.run({"--dry-run"});
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_TRUE(dry.has_line(std::string(verb) + " SQ.AREA #1 from Jörg Müller (Grüße)")) << dry.output;
    EXPECT_EQ(tree_differences(before, snapshot_tree(t.tree.root())), "");
  }
}

// A Squish base with the marker of a change cut off, and a *.MSG area with
// a message a deletion cut off left aside: the dry run names them and
// passes them by; a run repairs them first and takes their mail.
TEST(DryRun, BaseWhoseRepairIsDueIsReportedAndLeftAlone) {
  MailTree t;
  write_file(t.tree.path("echo/sq.sqr"), "");
  const std::string aside = "echo/msg/.tavo-aside-" + std::to_string(ended_process_id()) + "-3";
  std::filesystem::rename(t.tree.path("echo/msg/3.msg"), t.tree.path(aside));
  const TreeSnapshot before = snapshot_tree(t.tree.root());
  RunResult dry = t.tree.run({"--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.output;
  EXPECT_EQ(lines_but_runtime(dry), (std::vector<std::string>{
                                         "Reading: TAVO.CFG",
                                         "Warning: no Squish.cfg specified!",
                                         "MSG.AREA",
                                         "Needs a repair, not scanned! (echo/msg)",
                                         "SQ.AREA",
                                         "Needs a repair, not scanned! (echo/sq)",
                                         area_line("JAM.AREA", "Scanned 2 messages."),
                                         "Would copy JAM.AREA #1 from Иван (Привет)",
                                         "Msg from Some Sender (rcvd, skipping..)",
                                         area_line("PASS.AREA", "Passthru, skipping.."),
                                         "Personal messages: 2 found, 1 would be taken.",
                                         "Already received: 1, failed: 0.",
                                     }));
  EXPECT_EQ(tree_differences(before, snapshot_tree(t.tree.root())), "");

  RunResult run = t.tree.run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line("Personal messages: 5 found, 3 taken.")) << run.output;
  EXPECT_FALSE(t.tree.exists("echo/sq.sqr"));
  EXPECT_FALSE(t.tree.exists(aside));
}

// Bases crashmail tossed, JAM and *.MSG: the dry run lists the personal
// mail in them, byte for byte leaving them as the tosser left them.
TEST(DryRun, OverBasesARealTosserWrote) {
  const RealPrograms programs = real_programs();
  const std::string missing = missing_programs({programs.crashmail, programs.crashwrite});
  if (!missing.empty()) GTEST_SKIP() << missing;
  SystemTree tree;
  std::filesystem::create_directories(tree.path("echo"));
  TosserSystem tosser(programs, tree.path("tosser"),
                      {{"TEST.JAM", true, tree.path("echo/jam")}, {"TEST.MSG", false, tree.path("echo/msg")}});
  for (const char* area : {"TEST.JAM", "TEST.MSG"}) {
    for (const char* to : {"John Doe", "Somebody", "John Doe"}) {
      PacketMessage m;
      m.area = area;
      m.to_name = to;
      m.subject = std::string("To ") + to + " in " + area;
      m.text = "Hello.\n";
      ASSERT_TRUE(tosser.write_packet(m));
    }
  }
  ASSERT_EQ(tosser.toss().exit_code, 0);
  ASSERT_EQ(tosser.packets_waiting(), 0u);
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA TEST.JAM echo/jam -J", "ECHOAREA TEST.MSG echo/msg"});
  const TreeSnapshot before = snapshot_tree(tree.root());
  RunResult dry = tree.run({"--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.output;
  // The tosser keeps 1.msg free: its messages start at 2.
  for (const char* line : {"Would copy TEST.JAM #1 from Packet Sender (To John Doe in TEST.JAM)",
                           "Would copy TEST.JAM #3 from Packet Sender (To John Doe in TEST.JAM)",
                           "Would copy TEST.MSG #2 from Packet Sender (To John Doe in TEST.MSG)",
                           "Would copy TEST.MSG #4 from Packet Sender (To John Doe in TEST.MSG)",
                           "Personal messages: 4 found, 4 would be taken."}) {
    EXPECT_TRUE(dry.has_line(line)) << line << "\n" << dry.output;
  }
  EXPECT_EQ(tree_differences(before, snapshot_tree(tree.root())), "");
  RunResult run = tree.run();
  EXPECT_TRUE(run.has_line("Personal messages: 4 found, 4 taken.")) << run.output;
}

}  // namespace
}  // namespace tavo::test
