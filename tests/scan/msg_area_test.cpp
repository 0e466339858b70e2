// End-to-end runs of the program on *.MSG echo areas: what lands in the
// personal area, what happens to the source messages, and what the run
// reports, for the three modes and the settings that change them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/squish_bases.h"
#include "support/squish_check.h"

namespace tavo::test {
namespace {

StoredMessage to(const std::string& name, const std::string& body = "Hi,\rhow are you?\r") {
  StoredMessage m;
  m.to = name;
  m.body = body;
  return m;
}

// The copy expected in the personal area for `source`.
StoredMessage expected_copy(StoredMessage source, const std::string& note, uint16_t attributes = 0x0009) {
  source.attributes = attributes;
  source.reply_to = 0;
  source.next_reply = 0;
  source.body = note + source.body;
  return source;
}

void expect_same(const StoredMessage& expected, const StoredMessage& actual) {
  EXPECT_EQ(encode_stored_message(expected), encode_stored_message(actual));
}

// ECHO1 holds 2 (to John Doe), 3 (to someone else), 4 (to JOHN DOE).
struct EchoFixture {
  SystemTree tree;
  StoredMessage m2 = to("John Doe"), m3 = to("Jane Roe"), m4 = to("JOHN DOE");
  explicit EchoFixture(std::vector<std::string> config = {}) {
    m2.subject = "First";
    m2.reply_to = 7;
    m2.next_reply = 9;
    m2.attributes = 0x0100;
    m4.subject = "Second";
    m4.from = "Other Sender";
    tree.make_msg_area("echo1");
    write_msg(tree.path("echo1"), 2, m2);
    write_msg(tree.path("echo1"), 3, m3);
    write_msg(tree.path("echo1"), 4, m4);
    config.insert(config.begin(), {"NAME \"John Doe\"", "ECHOAREA ECHO1 echo1"});
    tree.write_config(config);
  }
  std::string echo() const { return tree.path("echo1"); }
  std::string personal() const { return tree.path("personal"); }
};

TEST(MsgAreaRun, CopyWritesCopiesAndMarksSources) {
  EchoFixture f;
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("ECHO1", "Scanned 3 messages."))) << run.output;
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1, 2}));
  expect_same(expected_copy(f.m2, copy_note("Copied", "ECHO1")), read_msg(f.personal(), 1));
  expect_same(expected_copy(f.m4, copy_note("Copied", "ECHO1")), read_msg(f.personal(), 2));
  StoredMessage marked2 = f.m2, marked4 = f.m4;
  marked2.attributes |= 0x0004;
  marked4.attributes |= 0x0004;
  expect_same(marked2, read_msg(f.echo(), 2));
  expect_same(f.m3, read_msg(f.echo(), 3));
  expect_same(marked4, read_msg(f.echo(), 4));
  std::vector<std::string> log = f.tree.log();
  std::vector<std::string> expected = {"Personal mail found in ECHO1!", "Msg from Some Sender (First)",
                                       "Msg from Some Sender (First)", "Msg from Other Sender (Second)",
                                       "Msg from Other Sender (Second)"};
  auto first = std::find(log.begin(), log.end(), expected.front());
  ASSERT_NE(first, log.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 5), expected);
}

// *.MSG echo mail copied into a Squish personal area: the copies carry the
// note and the text, and the new base passes the consistency check.
TEST(MsgAreaRun, CopyIntoSquishPersonalArea) {
  EchoFixture f({"TAVOTYPE SQUISH"});
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(check_squish_base(f.personal()), "");
  std::vector<SquishMessage> copies = read_squish_base(f.personal());
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].header.subject, "First");
  EXPECT_EQ(copies[1].header.subject, "Second");
  for (const SquishMessage& copy : copies) {
    // The text as readers take it, up to its NUL; only NULs follow.
    std::string text = copy.text.substr(0, copy.text.find('\0'));
    EXPECT_EQ(text, copy_note("Copied", "ECHO1") + f.m2.body);
    EXPECT_EQ(copy.text.find_first_not_of('\0', text.size()), std::string::npos);
    EXPECT_EQ(copy.header.attributes, 0x10009u);
    EXPECT_EQ(copy.header.reply_to, 0u);
  }
}

TEST(MsgAreaRun, MoveDeletesSourcesAfterCopying) {
  EchoFixture f({"MODE MOVE"});
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1, 2}));
  expect_same(expected_copy(f.m2, copy_note("Moved", "ECHO1")), read_msg(f.personal(), 1));
  expect_same(expected_copy(f.m4, copy_note("Moved", "ECHO1")), read_msg(f.personal(), 2));
  EXPECT_EQ(msg_numbers(f.echo()), (std::vector<uint32_t>{3}));
  expect_same(f.m3, read_msg(f.echo(), 3));
}

TEST(MsgAreaRun, ListWritesOneSummaryAndMarksSources) {
  EchoFixture f({"MODE LIST"});
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1}));
  StoredMessage summary = read_msg(f.personal(), 1);
  EXPECT_EQ(summary.from, "TAVO");
  EXPECT_EQ(summary.to, "John Doe");
  EXPECT_EQ(summary.subject, "Your mail!");
  EXPECT_EQ(summary.attributes, 0x0009);
  EXPECT_EQ(summary.body,
            "You have the following personal messages:\r"
            "\rArea: ECHO1\r\r"
            "#0002 From: Some Sender (First)\r"
            "#0004 From: Other Sender (Second)\r"
            "\r\r--- TAVO/2 1.20\r"
            " * Origin: TAVO personal mail scanner (0:0/0.0)\r");
  EXPECT_EQ(read_msg(f.echo(), 2).attributes, 0x0104);
  EXPECT_EQ(read_msg(f.echo(), 4).attributes, 0x0004);
  EXPECT_EQ(read_msg(f.echo(), 3).attributes, 0);
}

TEST(MsgAreaRun, SecondRunFindsNothingNew) {
  for (const char* mode : {"MODE COPY", "MODE LIST"}) {
    EchoFixture f({mode});
    ASSERT_EQ(f.tree.run().exit_code, 0);
    std::vector<uint32_t> after_first = msg_numbers(f.personal());
    RunResult second = f.tree.run();
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_EQ(msg_numbers(f.personal()), after_first) << mode;
    EXPECT_TRUE(second.has_line("Msg from Some Sender (rcvd, skipping..)")) << second.output;
    EXPECT_TRUE(second.has_line("Msg from Other Sender (rcvd, skipping..)")) << second.output;
  }
}

// Gaps in the numbering are stepped over, however wide: a stray
// 4000000000.msg is found without an attempt for every number below it
// (a timeout of 20 s would end a run that tried them all).
TEST(MsgAreaRun, WideGapsInTheNumberingAreSteppedOver) {
  EchoFixture f;
  write_msg(f.echo(), 4000000000u, to("John Doe"));
  ::setenv("VAZUZ_TIMED", "/usr/bin/timeout", 1);
  RunOptions options;
  options.program_variable = "VAZUZ_TIMED";
  RunResult run = f.tree.run({"20", std::getenv("VAZUZ")}, options);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("ECHO1", "Scanned 4 messages."))) << run.output;
  EXPECT_EQ(msg_numbers(f.personal()).size(), 3u);
}

TEST(MsgAreaRun, MarkReceivedNoLeavesSourcesAndCopiesAgain) {
  EchoFixture f({"MARKRECEIVED NO"});
  ASSERT_EQ(f.tree.run().exit_code, 0);
  ASSERT_EQ(f.tree.run().exit_code, 0);
  expect_same(f.m2, read_msg(f.echo(), 2));
  expect_same(f.m4, read_msg(f.echo(), 4));
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1, 2, 3, 4}));
  expect_same(expected_copy(f.m2, copy_note("Copied", "ECHO1")), read_msg(f.personal(), 3));
}

TEST(MsgAreaRun, NotesNoCopiesTheTextAlone) {
  EchoFixture f({"NOTES NO", "ATTRIBUTES L"});
  ASSERT_EQ(f.tree.run().exit_code, 0);
  expect_same(expected_copy(f.m2, "", 0x0100), read_msg(f.personal(), 1));
}

TEST(MsgAreaRun, MissingAndEmptyAreas) {
  SystemTree tree;
  tree.make_msg_area("empty");
  tree.write_file("afile", "not a directory");
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA GONE gone", "ECHOAREA EMPTY empty", "ECHOAREA FILE afile"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("GONE", "Empty area.."))) << run.output;
  EXPECT_TRUE(run.has_line(area_line("EMPTY", "No new messages.."))) << run.output;
  EXPECT_TRUE(run.has_line("Error opening afile! (MSGBASE returned NULL-handle)")) << run.output;
  EXPECT_FALSE(tree.exists("gone"));
  EXPECT_FALSE(tree.exists("personal"));
}

// Where the scan starts: lastread file contents against the messages present.
struct LastreadCase {
  const char* name;
  const char* file_name;    // nullptr: no lastread file
  std::string bytes;        // its contents
  bool scan_all;            // SCANFROM ALL
  std::vector<uint32_t> numbers;  // messages in the area, all to John Doe
  std::string outcome;      // the area line's outcome
  size_t copies;
};

TEST(MsgAreaRun, LastreadDecidesWhereTheScanStarts) {
  const std::vector<LastreadCase> cases = {
      {"no file", nullptr, "", false, {5, 8}, "Scanned 2 messages.", 2},
      // One 16-bit word per user: the first, the sysop's, counts.
      {"two bytes", "lastread", std::string("\x08\x00", 2), false, {5, 8}, "No new messages..", 0},
      {"two users", "lastread", std::string("\x05\x00\x03\x00", 4), false, {5, 8}, "Scanned 1 messages.", 1},
      {"one byte", "lastread", std::string("\x08", 1), false, {5, 8}, "Scanned 2 messages.", 2},
      {"between", "lastread", u32_bytes(10), false, {5, 8, 12, 15}, "Scanned 2 messages.", 2},
      {"below all", "lastread", u32_bytes(3), false, {5, 8}, "Scanned 2 messages.", 2},
      {"above all", "lastread", u32_bytes(20), false, {5, 8, 15}, "No new messages..", 0},
      {"at the last", "lastread", u32_bytes(15) + "more", false, {5, 15}, "No new messages..", 0},
      {"other case", "LASTREAD", u32_bytes(5), false, {5, 8}, "Scanned 1 messages.", 1},
      {"scan from all", "lastread", u32_bytes(20), true, {5, 8}, "Scanned 2 messages.", 2},
      {"zero", "lastread", u32_bytes(0), false, {1, 2}, "Scanned 2 messages.", 2},
      {"highest value", "lastread", u32_bytes(0xFFFFFFFFu), false, {1, 2}, "No new messages..", 0},
      {"at the first", "lastread", u32_bytes(1), false, {1, 2}, "Scanned 1 messages.", 1},
  };
  for (const LastreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTree tree;
    tree.make_msg_area("echo");
    for (uint32_t n : c.numbers) write_msg(tree.path("echo"), n, to("John Doe"));
    if (c.file_name != nullptr) tree.write_file(std::string("echo/") + c.file_name, c.bytes);
    std::vector<std::string> config = {"NAME \"John Doe\"", "ECHOAREA ECHO echo"};
    if (c.scan_all) config.push_back("SCANFROM ALL");
    tree.write_config(config);
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line(area_line("ECHO", c.outcome))) << run.output;
    EXPECT_EQ(msg_numbers(tree.path("personal")).size(), c.copies);
    if (c.file_name != nullptr) {
      EXPECT_EQ(tree.read_file(std::string("echo/") + c.file_name), c.bytes);
    }
  }
}

// The Scanning Area line holds the tag in 40 columns: a longer tag is cut there.
TEST(MsgAreaRun, AreaLineCutsALongTagAtFortyColumns) {
  SystemTree tree;
  tree.make_msg_area("echo");
  write_msg(tree.path("echo"), 1, to("Someone Else"));
  const std::string tag = "A.VERY.LONG.AREA.TAG.OF.MORE.THAN.FORTY.CHARACTERS";
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA " + tag + " echo"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(tag.substr(0, 40) + "  Scanned 1 messages.")) << run.output;
}

TEST(MsgAreaRun, NameTestIsWholeNameIgnoringCase) {
  SystemTree tree;
  tree.make_msg_area("echo");
  const std::vector<std::string> names = {"john doe", "John Doe ", "John", "John Doe"};
  for (size_t i = 0; i < names.size(); ++i) write_msg(tree.path("echo"), i + 1, to(names[i]));
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo"});
  ASSERT_EQ(tree.run().exit_code, 0);
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(read_msg(tree.path("personal"), 1).to, "john doe");
  EXPECT_EQ(read_msg(tree.path("personal"), 2).to, "John Doe");
}

TEST(MsgAreaRun, PassthruAndExcludedAreasAreLeftAlone) {
  SystemTree tree;
  for (const char* dir : {"pass", "excl", "dupe"}) {
    tree.make_msg_area(dir);
    write_msg(tree.path(dir), 1, to("John Doe"));
  }
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA PASS pass -0", "ECHOAREA EXCL excl",
                     "DUPEAREA DUPES dupe", "EXCLUDE EXCL"});
  std::string before = encode_stored_message(to("John Doe"));
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("PASS", "Passthru, skipping.."))) << run.output;
  EXPECT_TRUE(run.has_line(area_line("EXCL", "Excluded, skipping.."))) << run.output;
  EXPECT_TRUE(run.has_line(area_line("DUPES", "Excluded, skipping.."))) << run.output;
  for (const char* dir : {"pass", "excl", "dupe"}) EXPECT_EQ(tree.read_file(std::string(dir) + "/1.msg"), before);
  EXPECT_FALSE(tree.exists("personal"));
}

// The skip tests run in the order scanned, passthru, excluded: an area
// both passthru and excluded is reported as passthru.
TEST(MsgAreaRun, PassthruIsReportedBeforeExcluded) {
  SystemTree tree;
  tree.make_msg_area("both");
  write_msg(tree.path("both"), 1, to("John Doe"));
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA BOTH both -0", "EXCLUDE BOTH"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("BOTH", "Passthru, skipping.."))) << run.output;
  EXPECT_FALSE(run.has_line_containing("Excluded")) << run.output;
  EXPECT_FALSE(tree.exists("personal"));
}

// The summary goes to the first NAME, whichever name the listed messages
// were addressed to.
TEST(MsgAreaRun, SummaryIsAddressedToTheFirstName) {
  EchoFixture f({"MODE LIST"});
  f.tree.write_config({"NAME \"The Boss\"", "NAME \"John Doe\"", "ECHOAREA ECHO1 echo1", "MODE LIST"});
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1}));
  StoredMessage summary = read_msg(f.personal(), 1);
  EXPECT_EQ(summary.to, "The Boss");
  EXPECT_NE(summary.body.find("#0002 From: Some Sender (First)\r#0004 From: Other Sender (Second)\r"),
            std::string::npos);
}

// Without received marks LIST leaves every source as it was, and a
// second run lists the same messages again.
TEST(MsgAreaRun, ListWithoutMarksListsAgain) {
  EchoFixture f({"MODE LIST", "MARKRECEIVED NO"});
  ASSERT_EQ(f.tree.run().exit_code, 0);
  RunResult second = f.tree.run();
  ASSERT_EQ(second.exit_code, 0) << second.output;
  expect_same(f.m2, read_msg(f.echo(), 2));
  expect_same(f.m4, read_msg(f.echo(), 4));
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(read_msg(f.personal(), 1).body, read_msg(f.personal(), 2).body);
  EXPECT_NE(read_msg(f.personal(), 2).body.find("#0004 From: Other Sender (Second)\r"), std::string::npos);
}

// The "Msg from" line names at most 26 characters of the sender and 39 of
// the subject; "Personal mail found in" goes to the log alone.
TEST(MsgAreaRun, PersonalLineCutsSenderAndSubject) {
  SystemTree tree;
  tree.make_msg_area("echo");
  StoredMessage m = to("John Doe");
  m.from = std::string(30, 'F');
  m.subject = std::string(50, 'S');
  write_msg(tree.path("echo"), 1, m);
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string line = "Msg from " + std::string(26, 'F') + " (" + std::string(39, 'S') + ")";
  EXPECT_TRUE(run.has_line(line)) << run.output;
  EXPECT_FALSE(run.has_line_containing("Personal mail found in")) << run.output;
  std::vector<std::string> log = tree.log();
  auto found = std::find(log.begin(), log.end(), "Personal mail found in ECHO!");
  ASSERT_NE(found, log.end());
  // Log entries are cut to 50 characters.
  EXPECT_EQ(std::count(log.begin(), log.end(), line.substr(0, 50)), 2);
}

// A name given twice finds each message twice; in MOVE mode the second
// time the message has already gone from its area.
TEST(MsgAreaRun, MessageGoneBeforeTransferIsReported) {
  EchoFixture f({"MODE MOVE", "NAME \"JOHN DOE\""});
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line("UID #2 in ECHO1 doesn't exist..")) << run.output;
  EXPECT_TRUE(run.has_line("UID #4 in ECHO1 doesn't exist..")) << run.output;
  EXPECT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(msg_numbers(f.echo()), (std::vector<uint32_t>{3}));
}

TEST(MsgAreaRun, PersonalAreaThatCannotBeCreatedEndsTheRun) {
  EchoFixture f({"TAVOAREA blocker/personal"});
  f.tree.write_file("blocker", "a file, not a directory");
  RunResult run = f.tree.run();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  std::vector<std::string> log = f.tree.log();
  ASSERT_GE(log.size(), 3u);
  // The run lock beside the personal area cannot be had either: the run
  // ends before any area is scanned.
  EXPECT_EQ(log[log.size() - 3], "Error opening local area (blocker/personal)!");
  EXPECT_EQ(log.back(), "End, exiting with error!");
  expect_same(f.m2, read_msg(f.echo(), 2));
}

// Long texts travel in pieces and arrive whole, in both writing modes.
TEST(MsgAreaRun, LongTextsAreCopiedWhole) {
  for (size_t length : {31999u, 32000u, 32001u, 40000u, 64001u}) {
    for (const char* mode : {"COPY", "MOVE"}) {
      SCOPED_TRACE(std::to_string(length) + " " + mode);
      std::string body;
      for (size_t i = 0; i < length; ++i) body += static_cast<char>('a' + i % 26);
      body[length - 1] = '\r';
      SystemTree tree;
      tree.make_msg_area("echo");
      StoredMessage source = to("John Doe", body);
      write_msg(tree.path("echo"), 1, source);
      tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", std::string("MODE ") + mode});
      RunResult run = tree.run();
      ASSERT_EQ(run.exit_code, 0) << run.output;
      const char* how = std::string(mode) == "MOVE" ? "Moved" : "Copied";
      expect_same(expected_copy(source, copy_note(how, "ECHO")), read_msg(tree.path("personal"), 1));
      EXPECT_EQ(tree.exists("echo/1.msg"), std::string(mode) == "COPY");
    }
  }
}

// A copy that cannot be written whole is removed again, the source stays
// as it was (not marked, not deleted), and the run ends with an error.
TEST(MsgAreaRun, FailedCopyLeavesNoHalfCopyAndKeepsTheSource) {
  for (const char* mode : {"COPY", "MOVE"}) {
    SCOPED_TRACE(mode);
    SystemTree tree;
    tree.make_msg_area("echo");
    tree.make_msg_area("personal");
    StoredMessage source = to("John Doe", std::string(40000, 'x'));
    write_msg(tree.path("echo"), 1, source);
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", std::string("MODE ") + mode});
    RunOptions options;
    options.file_size_limit = 20000;
    RunResult run = tree.run({}, options);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_TRUE(msg_numbers(tree.path("personal")).empty());
    expect_same(source, read_msg(tree.path("echo"), 1));
    std::vector<std::string> log = tree.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "ECHO: Error writing message!");
  }
}

// A copy that cannot even be created: the source is neither marked nor
// deleted, and the run goes on with the next message.
TEST(MsgAreaRun, CopyThatCannotBeCreatedKeepsTheSource) {
  for (const char* mode : {"COPY", "MOVE"}) {
    SCOPED_TRACE(mode);
    EchoFixture f({std::string("MODE ") + mode});
    // The personal area's numbering is used up: no message can be added.
    f.tree.make_msg_area("personal");
    write_msg(f.personal(), 4294967292u, to("Someone"));
    RunResult run = f.tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line("Error opening message for write!")) << run.output;
    expect_same(f.m2, read_msg(f.echo(), 2));
    expect_same(f.m4, read_msg(f.echo(), 4));
  }
}

}  // namespace
}  // namespace tavo::test
