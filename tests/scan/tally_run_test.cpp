// The closing tally end to end: in COPY, MOVE and LIST, personal messages
// found, taken, already received and failed, on screen and in the log;
// each message counted once however often it is met; and the tally of a
// run a fatal error ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

StoredMessage to(const std::string& name, const std::string& subject, uint16_t attributes = 0) {
  StoredMessage m;
  m.to = name;
  m.subject = subject;
  m.attributes = attributes;
  return m;
}

// A *.MSG area with two new personal messages, one already received and
// one for somebody else, and a Squish base with two personal messages of
// which the first cannot be read (its index entry leads nowhere). The NAME
// is given twice, so that every personal message is found twice.
struct TallyTree {
  SystemTree tree;
  explicit TallyTree(const std::string& mode) {
    tree.make_msg_area("echo/msg");
    write_msg(tree.path("echo/msg"), 1, to("John Doe", "One"));
    write_msg(tree.path("echo/msg"), 2, to("John Doe", "Seen", 0x0004));
    write_msg(tree.path("echo/msg"), 3, to("Somebody", "Not yours"));
    write_msg(tree.path("echo/msg"), 4, to("John Doe", "Four"));
    write_squish_base(tree.path("echo/sq"), {squish_message("John Doe", "Lost", "Hello.\r"),
                                             squish_message("John Doe", "Kept", "Hello.\r")});
    std::vector<IndexRecord> index = read_index_file(tree.path("echo/sq.sqi"));
    index.at(0).frame_offset = 0x7FFFFF00;
    write_index_file(tree.path("echo/sq.sqi"), index);
    tree.write_config({"NAME \"John Doe\"", "NAME \"JOHN DOE\"", "ECHOAREA MSG.AREA echo/msg",
                       "ECHOAREA SQ.AREA echo/sq -$", "MODE " + mode});
  }
};

TEST(TallyRun, FoundTakenReceivedAndFailedInEveryMode) {
  for (const char* mode : {"COPY", "MOVE", "LIST"}) {
    SCOPED_TRACE(mode);
    TallyTree t(mode);
    RunResult run = t.tree.run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line("Error opening message #1!")) << run.output;
    const std::vector<std::string> lines = run.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Personal messages: 5 found, 3 taken.") << run.output;
    EXPECT_EQ(lines[lines.size() - 2], "Already received: 1, failed: 1.");
    const std::vector<std::string> log = t.tree.log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[log.size() - 4], "Personal messages: 5 found, 3 taken.");
    EXPECT_EQ(log[log.size() - 3], "Already received: 1, failed: 1.");
    EXPECT_EQ(log.back(), "End, TAVO/2 1.20 ");

    // The next run finds the taken ones received, or gone.
    run = t.tree.run();
    const bool moved = std::string(mode) == "MOVE";
    EXPECT_TRUE(run.has_line(moved ? "Personal messages: 2 found, 0 taken." : "Personal messages: 4 found, 0 taken."))
        << run.output;
    EXPECT_TRUE(run.has_line(moved ? "Already received: 1, failed: 1." : "Already received: 3, failed: 1."))
        << run.output;
  }
}

// A copy that cannot be created fails alone: the run goes on.
TEST(TallyRun, CopyThatCannotBeMadeIsCountedFailed) {
  TallyTree t("COPY");
  t.tree.make_msg_area("personal");
  write_msg(t.tree.path("personal"), 4294967292u, to("Someone", "Full"));
  RunResult run = t.tree.run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line("Personal messages: 5 found, 0 taken.")) << run.output;
  EXPECT_TRUE(run.has_line("Already received: 1, failed: 4.")) << run.output;
}

// A run a failed write ends shows what it had done, then the error.
TEST(TallyRun, FatalErrorShowsTheTallySoFar) {
  SystemTree tree;
  tree.make_msg_area("echo");
  write_msg(tree.path("echo"), 1, to("John Doe", "Seen", 0x0004));
  StoredMessage big = to("John Doe", "Big");
  big.body = std::string(40000, 'x');
  write_msg(tree.path("echo"), 2, big);
  write_msg(tree.path("echo"), 3, to("John Doe", "Never reached"));
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo"});
  RunOptions options;
  options.file_size_limit = 20000;
  RunResult run = tree.run({}, options);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  const std::vector<std::string> lines = run.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "Personal messages: 2 found, 0 taken.") << run.output;
  EXPECT_EQ(lines[lines.size() - 3], "Already received: 1, failed: 1.");
  EXPECT_EQ(lines[lines.size() - 2], "Error writing message!");
  EXPECT_EQ(lines.back().rfind("Cause: File too large: personal/.tavo-new-", 0), 0u) << lines.back();
  EXPECT_EQ(run.errors.rfind("vazuz: Error writing message!\nvazuz: Cause: File too large: ", 0), 0u) << run.errors;
}

}  // namespace
}  // namespace tavo::test
