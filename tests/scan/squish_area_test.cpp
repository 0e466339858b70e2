// End-to-end runs of the program on Squish echo areas, alone and beside
// *.MSG areas: copies into both kinds of personal area, marks, moves,
// summaries, lastread UIDs, the index's edge cases and damaged bases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/file.h"
#include "scan/fixture_tree.h"
#include "support/squish_bases.h"
#include "squish/name_hash.h"
#include "support/squish_check.h"

namespace tavo::test {
namespace {

// The bytes of every file under the tree but the log and the personal area
// (a data file's recorded base name left out).
std::vector<std::pair<std::string, std::string>> snapshot(const SystemTree& tree) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    std::string relative = entry.path().string().substr(tree.root().size() + 1);
    std::error_code error;
    if (!entry.is_regular_file(error) || relative == "tavo.log" || relative.rfind("personal", 0) == 0 ||
        relative == ".vazuz-output") {
      continue;
    }
    if (entry.file_size(error) > 1024 * 1024) {  // sparse giants: their size is enough
      files.emplace_back(relative, std::to_string(entry.file_size(error)));
      continue;
    }
    std::string bytes = tree.read_file(relative);
    // A store that opens a base records the path it was opened by.
    if (relative.size() > 4 && relative.substr(relative.size() - 4) == ".sqd" && bytes.size() >= 104) {
      std::fill(bytes.begin() + 24, bytes.begin() + 104, '\0');
    }
    files.emplace_back(relative, bytes);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// FIDO, a Squish area: 1 to John Doe, 2 to Jane Roe, 3 to JOHN DOE.
struct SquishFixture {
  SystemTree tree;
  std::vector<SquishMessage> messages = {squish_message("John Doe", "First", "Hello John\r"),
                                         squish_message("Jane Roe", "Other", "Hello Jane\r"),
                                         squish_message("JOHN DOE", "Second", "Again, John\r")};
  explicit SquishFixture(std::vector<std::string> config = {}) {
    messages[2].header.from_name = "Other Sender";
    std::filesystem::create_directories(tree.path("sq"));
    write_squish_base(base(), messages);
    config.insert(config.begin(), {"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido -$ 2:280/1"});
    tree.write_config(config);
  }
  std::string base() const { return tree.path("sq/fido"); }
  std::string personal() const { return tree.path("personal"); }
};

void expect_copy(const SquishMessage& source, const SquishMessage& copy, const std::string& note_text) {
  EXPECT_EQ(copy.header.from_name, source.header.from_name);
  EXPECT_EQ(copy.header.to_name, source.header.to_name);
  EXPECT_EQ(copy.header.subject, source.header.subject);
  EXPECT_EQ(copy.header.origin, source.header.origin);
  EXPECT_EQ(copy.header.destination, source.header.destination);
  EXPECT_EQ(copy.header.date_written, source.header.date_written);
  EXPECT_EQ(copy.header.date_arrived, source.header.date_arrived);
  EXPECT_EQ(copy.header.fts_date, source.header.fts_date);
  EXPECT_EQ(copy.header.attributes, 0x10009u);
  EXPECT_EQ(copy.header.reply_to, 0u);
  EXPECT_EQ(copy.header.replies, (std::array<uint32_t, REPLY_SLOTS>{}));
  EXPECT_EQ(copy.control, source.control);
  std::string expected = note_text + source.text;
  if (!note_text.empty()) expected += '\0';
  EXPECT_EQ(copy.text, expected);
}

// A mark sets the received bit of the index entry's name hash too (bit 31,
// byte 11 of the entry) and changes no other index byte.
TEST(SquishAreaRun, CopyIntoMsgPersonalAreaMarksSourceAndItsIndexEntries) {
  SquishFixture f;
  std::string index_before = f.tree.read_file("sq/fido.sqi");
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("FIDO", "Scanned 3 index entries."))) << run.output;
  ASSERT_EQ(msg_numbers(f.personal()), (std::vector<uint32_t>{1, 2}));
  StoredMessage copy = read_msg(f.personal(), 1);
  EXPECT_EQ(copy.to, "John Doe");
  EXPECT_EQ(copy.subject, "First");
  EXPECT_EQ(copy.attributes, 0x0009);
  EXPECT_NE(copy.body.find("\x01MSGID: 2:280/1 1234abcd"), std::string::npos);
  const std::string tail = copy_note("Copied", "FIDO") + "Hello John\r";
  ASSERT_GE(copy.body.size(), tail.size());
  EXPECT_EQ(copy.body.substr(copy.body.size() - tail.size()), tail);
  std::vector<SquishMessage> after = read_squish_base(f.base());
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].header.attributes, ATTR_RECEIVED);
  EXPECT_EQ(after[1].header.attributes, 0u);
  EXPECT_EQ(after[2].header.attributes, ATTR_RECEIVED);
  EXPECT_EQ(after[0].text, f.messages[0].text);
  for (size_t marked : {0, 2}) index_before[marked * 12 + 11] |= static_cast<char>(0x80);
  EXPECT_EQ(f.tree.read_file("sq/fido.sqi"), index_before);
  EXPECT_EQ(check_squish_base(f.base()), "");
}

TEST(SquishAreaRun, CopyIntoSquishPersonalArea) {
  for (const char* mode : {"COPY", "MOVE"}) {
    SCOPED_TRACE(mode);
    SquishFixture f({"TAVOTYPE Squish", std::string("MODE ") + mode});
    RunResult run = f.tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<SquishMessage> copies = read_squish_base(f.personal());
    ASSERT_EQ(copies.size(), 2u);
    const char* how = std::string(mode) == "MOVE" ? "Moved" : "Copied";
    expect_copy(f.messages[0], copies[0], copy_note(how, "FIDO"));
    expect_copy(f.messages[2], copies[1], copy_note(how, "FIDO"));
    EXPECT_EQ(check_squish_base(f.personal()), "");
    EXPECT_EQ(check_squish_base(f.base()), "");
  }
}

// Without notes a copy's text is the source text byte for byte, with no
// terminating NUL behind it.
TEST(SquishAreaRun, NotesNoCopiesTheTextAloneIntoSquish) {
  for (const char* mode : {"COPY", "MOVE"}) {
    SCOPED_TRACE(mode);
    SquishFixture f({"TAVOTYPE Squish", "NOTES NO", std::string("MODE ") + mode});
    RunResult run = f.tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<SquishMessage> copies = read_squish_base(f.personal());
    ASSERT_EQ(copies.size(), 2u);
    expect_copy(f.messages[0], copies[0], "");
    expect_copy(f.messages[2], copies[1], "");
    EXPECT_EQ(check_squish_base(f.personal()), "");
  }
}

TEST(SquishAreaRun, MoveClosesUpTheIndexKeepingUids) {
  SquishFixture f({"MODE MOVE"});
  RunResult run = f.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<SquishMessage> left = read_squish_base(f.base());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].uid, 2u);
  EXPECT_EQ(left[0].header.to_name, "Jane Roe");
  std::vector<IndexRecord> index = read_index_file(f.tree.path("sq/fido.sqi"));
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(index[0].uid, 2u);
  for (size_t i = 1; i < index.size(); ++i) EXPECT_EQ(index[i], IndexRecord{}) << i;
  EXPECT_EQ(check_squish_base(f.base()), "");
  EXPECT_EQ(msg_numbers(f.personal()).size(), 2u);
}

TEST(SquishAreaRun, LongTextsCopiedWholeIntoSquish) {
  for (const char* mode : {"COPY", "MOVE"}) {
    SCOPED_TRACE(mode);
    SystemTree tree;
    std::string text;
    for (size_t i = 0; i < 40000; ++i) text += static_cast<char>('A' + i % 26);
    std::filesystem::create_directories(tree.path("sq"));
    SquishMessage source = squish_message("John Doe", "Long one", text);
    write_squish_base(tree.path("sq/long"), {source});
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA LONG sq/long $", "TAVOTYPE SQUISH",
                       std::string("MODE ") + mode});
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<SquishMessage> copies = read_squish_base(tree.path("personal"));
    ASSERT_EQ(copies.size(), 1u);
    expect_copy(source, copies[0], copy_note(std::string(mode) == "MOVE" ? "Moved" : "Copied", "LONG"));
    EXPECT_EQ(check_squish_base(tree.path("personal")), "");
    EXPECT_EQ(read_squish_base(tree.path("sq/long")).size(), std::string(mode) == "MOVE" ? 0u : 1u);
  }
}

// The personal area's files may not grow past a limit, so the copy of a
// long message fails. The run ends with the write error, the personal area
// holds no part of the copy and stays consistent, and the source message
// stays where it was, not marked received.
TEST(SquishAreaRun, CopyThatCannotBeWrittenLeavesNothingBehind) {
  std::string text;
  for (size_t i = 0; i < 40000; ++i) text += static_cast<char>('a' + i % 26);
  for (const char* type : {"SQUISH", "MSG"}) {
    for (const char* mode : {"COPY", "MOVE"}) {
      SCOPED_TRACE(std::string(type) + " " + mode);
      SystemTree tree;
      std::filesystem::create_directories(tree.path("sq"));
      write_squish_base(tree.path("sq/long"), {squish_message("John Doe", "Long one", text)});
      tree.write_config({"NAME \"John Doe\"", "ECHOAREA LONG sq/long $", std::string("TAVOTYPE ") + type,
                         std::string("MODE ") + mode});
      RunOptions options;
      options.file_size_limit = 2000;
      RunResult run = tree.run({}, options);
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_TRUE(run.has_line_containing("Error writing message!")) << run.output;
      EXPECT_FALSE(run.has_line_containing("Cannot remove incomplete copy")) << run.output;
      if (std::string(type) == "SQUISH") {
        EXPECT_EQ(check_squish_base(tree.path("personal")), "");
        EXPECT_EQ(read_squish_base(tree.path("personal")).size(), 0u);
      } else {
        EXPECT_EQ(msg_numbers(tree.path("personal")).size(), 0u);
      }
      EXPECT_EQ(check_squish_base(tree.path("sq/long")), "");
      std::vector<SquishMessage> left = read_squish_base(tree.path("sq/long"));
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].header.attributes & ATTR_RECEIVED, 0u);
      EXPECT_EQ(left[0].text, text);
    }
  }
}

TEST(SquishAreaRun, ListSummaryCoversBothFormatsInScanOrder) {
  SystemTree tree;
  tree.make_msg_area("echo");
  StoredMessage msg;
  msg.subject = "From the MSG area";
  write_msg(tree.path("echo"), 5, msg);
  std::filesystem::create_directories(tree.path("sq"));
  write_squish_base(tree.path("sq/fido"), {squish_message("Jane Roe", "no", "x"),
                                           squish_message("john doe", "From Squish", "y")});
  tree.write_config({"NAME \"John Doe\"", "MODE LIST", "ECHOAREA MSGS echo",
                     "ECHOAREA FIDO sq/fido $"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
  EXPECT_EQ(read_msg(tree.path("personal"), 1).body,
            "You have the following personal messages:\r"
            "\rArea: MSGS\r\r#0005 From: Some Sender (From the MSG area)\r"
            "\rArea: FIDO\r\r#0002 From: Some Sender (From Squish)\r"
            "\r\r--- TAVO/2 1.20\r * Origin: TAVO personal mail scanner (0:0/0.0)\r");
  EXPECT_EQ(read_squish_base(tree.path("sq/fido"))[1].header.attributes, ATTR_RECEIVED);
}

struct SqlCase {
  const char* name;
  const char* file_name;  // nullptr: none
  std::string bytes;
  bool scan_all;
  std::string outcome;
  size_t copies;
};

TEST(SquishAreaRun, LastreadUidDecidesWhereTheScanStarts) {
  const std::vector<SqlCase> cases = {
      {"no file", nullptr, "", false, "Scanned 3 index entries.", 2},
      {"short file", "sq/fido.SQL", std::string("\x02\x00", 2), false, "Scanned 3 index entries.", 2},
      {"after two", "sq/fido.SQL", u32_bytes(2), false, "Scanned 1 index entries.", 1},
      {"lower-case name", "sq/fido.sql", u32_bytes(2), false, "Scanned 1 index entries.", 1},
      {"all read", "sq/fido.SQL", u32_bytes(3) + "rest", false, "No new messages..", 0},
      {"scan from all", "sq/fido.SQL", u32_bytes(3), true, "Scanned 3 index entries.", 2},
  };
  for (const SqlCase& c : cases) {
    SCOPED_TRACE(c.name);
    SquishFixture f(c.scan_all ? std::vector<std::string>{"SCANFROM ALL"} : std::vector<std::string>{});
    if (c.file_name != nullptr) f.tree.write_file(c.file_name, c.bytes);
    RunResult run = f.tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line(area_line("FIDO", c.outcome))) << run.output;
    EXPECT_EQ(msg_numbers(f.personal()).size(), c.copies);
    if (c.file_name != nullptr) {
      EXPECT_EQ(f.tree.read_file(c.file_name), c.bytes);
    }
  }
}

// Index files the store would never write: the area is never opened for
// them unless an entry matched.
struct IndexCase {
  const char* name;
  std::string index;  // the .sqi file's bytes; "none": no file
  std::string lastread;
  std::string line;      // the area's line outcome ("" when a Recent Activity line is expected)
  std::string activity;  // expected Recent Activity line, or ""
};

std::string index_bytes(const std::vector<uint32_t>& uids, uint32_t hash) {
  std::string bytes(uids.size() * 12, '\0');
  for (size_t i = 0; i < uids.size(); ++i) {
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data() + i * 12);
    put_u32(p, uids[i] == 0 ? 0 : 256);
    put_u32(p + 4, uids[i]);
    put_u32(p + 8, uids[i] == 0 ? 0 : hash);
  }
  return bytes;
}

// A change of ours cut off half-way leaves its marker beside the base; the
// scan has the store repair the base before it reads the index, also when
// the area then holds nothing new and would not be opened at all.
TEST(SquishAreaRun, InterruptedChangeIsRepairedBeforeTheIndexIsRead) {
  SquishFixture f;
  f.tree.write_file("sq/fido.SQL", u32_bytes(3));
  f.tree.write_file("sq/fido.sqr", "");
  RunResult run = f.tree.run();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("FIDO", "No new messages.."))) << run.output;
  EXPECT_FALSE(f.tree.exists("sq/fido.sqr"));
  EXPECT_EQ(check_squish_base(f.base()), "");
  EXPECT_EQ(read_squish_base(f.base()).size(), 3u);
}

// The UIDs 1 to `count`.
std::vector<uint32_t> rising(uint32_t count) {
  std::vector<uint32_t> uids(count);
  for (uint32_t i = 0; i < count; ++i) uids[i] = i + 1;
  return uids;
}

TEST(SquishAreaRun, IndexEdgeCases) {
  const uint32_t other = squish_hash("Somebody Else");
  const uint32_t john = squish_hash("John Doe");
  const std::vector<IndexCase> cases = {
      {"no index", "none", "", "Empty area..", ""},
      {"empty index", "", "", "Empty area..", ""},
      {"25 bytes", std::string(25, '\x01'), "", "", "Error in index!"},
      {"uids 1 2 3 7 5", index_bytes({1, 2, 3, 7, 5}, other), u32_bytes(2), "Scanned 3 index entries.",
       "Error in index!"},
      {"zero entries after deletions", index_bytes({1, 2, 0, 0}, other), u32_bytes(2),
       "Scanned 0 index entries.", ""},
      {"all read", index_bytes({1, 2, 3}, other), u32_bytes(3), "No new messages..", ""},
      {"match without data file", index_bytes({1}, john), "", "Scanned 1 index entries.",
       "Error opening sq/fido! (MSGBASE returned NULL-handle)"},
      // Around 64 KiB, what the scan reads before it asks for the length.
      {"5461 entries, 65532 bytes", index_bytes(rising(5461), other), "", "Scanned 5461 index entries.", ""},
      {"65536 bytes", index_bytes(rising(5461), other) + std::string(4, '\0'), "", "", "Error in index!"},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTree tree;
    std::filesystem::create_directories(tree.path("sq"));
    if (c.index != "none") tree.write_file("sq/fido.sqi", c.index);
    if (!c.lastread.empty()) tree.write_file("sq/fido.SQL", c.lastread);
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido $"});
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line(area_line("FIDO", c.line))) << run.output;
    if (!c.activity.empty()) {
      EXPECT_TRUE(run.has_line(c.activity)) << run.output;
    } else {
      // Nothing matched: the area was never opened.
      EXPECT_FALSE(run.has_line_containing("Error opening")) << run.output;
    }
    EXPECT_FALSE(tree.exists("sq/fido.sqd"));
    EXPECT_FALSE(tree.exists("personal"));
    if (c.index != "none") {
      EXPECT_EQ(tree.read_file("sq/fido.sqi"), c.index);
    }
  }
}

// A named pipe where an index or a lastread file belongs is never opened
// (opening it would wait for a writer for ever): the index is reported,
// the lastread file counts as missing, and the run goes on. The run is
// given a time limit so that a wait shows as a failure.
TEST(SquishAreaRun, NamedPipesAreNeverOpened) {
  struct PipeCase {
    const char* name;
    const char* pipe;  // made in place of this file
    std::string expected;
  };
  const std::vector<PipeCase> cases = {
      {"index", "sq/fido.sqi", "Error opening sq/fido!"},
      {"Squish lastread", "sq/fido.SQL", area_line("FIDO", "Scanned 3 index entries.")},
      {"*.MSG lastread", "echo/lastread", area_line("ECHO", "Scanned 1 messages.")},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SquishFixture f;
    f.tree.make_msg_area("echo");
    write_msg(f.tree.path("echo"), 1, StoredMessage{});
    f.tree.write_config({"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido $", "ECHOAREA ECHO echo"});
    std::filesystem::remove(f.tree.path(c.pipe));
    ASSERT_EQ(::mkfifo(f.tree.path(c.pipe).c_str(), 0644), 0);
    ::setenv("VAZUZ_TIMED", "/usr/bin/timeout", 1);
    RunOptions options;
    options.program_variable = "VAZUZ_TIMED";
    RunResult run = f.tree.run({"20", std::getenv("VAZUZ")}, options);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line(c.expected)) << run.output;
    EXPECT_TRUE(run.has_line(area_line("ECHO", "Scanned 1 messages."))) << run.output;
  }
}

// "Sysop Ray" and "Sysop Rbi" share their name hash.
TEST(SquishAreaRun, HashOnlyMatchIsNotTakenNorMarked) {
  ASSERT_EQ(squish_hash("Sysop Ray"), squish_hash("Sysop Rbi"));
  SystemTree tree;
  std::filesystem::create_directories(tree.path("sq"));
  write_squish_base(tree.path("sq/fido"), {squish_message("Sysop Rbi", "Not yours", "x\r"),
                                           squish_message("Sysop Ray", "Yours", "y\r")});
  tree.write_config({"NAME \"Sysop Ray\"", "ECHOAREA FIDO sq/fido $"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line("Message 1 doesn't seem to be personal anyway?!")) << run.output;
  std::vector<SquishMessage> after = read_squish_base(tree.path("sq/fido"));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].header.attributes, 0u);  // not the operator's: not marked
  EXPECT_EQ(after[1].header.attributes, ATTR_RECEIVED);
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
  EXPECT_EQ(read_msg(tree.path("personal"), 1).subject, "Yours");
}

TEST(SquishAreaRun, TwoNamesOfOneHashTakeTheMessageOnce) {
  SystemTree tree;
  std::filesystem::create_directories(tree.path("sq"));
  write_squish_base(tree.path("sq/fido"), {squish_message("Sysop Ray", "Yours", "y\r")});
  tree.write_config({"NAME \"Sysop Ray\"", "NAME \"Sysop Rbi\"", "ECHOAREA FIDO sq/fido $"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line("Msg from Some Sender (rcvd, skipping..)")) << run.output;
  EXPECT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
}

TEST(SquishAreaRun, MessageWrittenReceivedIsNeverFound) {
  SystemTree tree;
  std::filesystem::create_directories(tree.path("sq"));
  write_squish_base(tree.path("sq/fido"), {squish_message("John Doe", "old", "x", ATTR_RECEIVED)});
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido $"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("FIDO", "Scanned 1 index entries."))) << run.output;
  EXPECT_FALSE(tree.exists("personal"));
}

TEST(SquishAreaRun, LargeAreaWithMailNearItsEnd) {
  SystemTree tree;
  std::filesystem::create_directories(tree.path("sq"));
  std::vector<SquishMessage> messages;
  for (int i = 1; i <= 6000; ++i) {
    std::string to = (i == 5990 || i == 5999) ? "John Doe" : "User " + std::to_string(i);
    messages.push_back(squish_message(to, "Message " + std::to_string(i), "text\r"));
  }
  write_squish_base(tree.path("sq/big"), messages);
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA BIG sq/big $"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("BIG", "Scanned 6000 index entries."))) << run.output;
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(read_msg(tree.path("personal"), 1).subject, "Message 5990");
  EXPECT_EQ(read_msg(tree.path("personal"), 2).subject, "Message 5999");
  EXPECT_EQ(check_squish_base(tree.path("sq/big")), "");
}

// Damaged Squish areas are reported, change nothing, and the run goes on
// with the next area (ECHO, a *.MSG area holding one message to John Doe).
struct DamageCase {
  const char* name;
  void (*damage)(SystemTree& tree);
  std::vector<std::string> reports;  // any one of these lines is expected
};

void put_frame_u32(SystemTree& tree, size_t field, uint32_t value) {
  std::string data = tree.read_file("sq/fido.sqd");
  std::vector<IndexRecord> index = read_index_file(tree.path("sq/fido.sqi"));
  put_u32(reinterpret_cast<uint8_t*>(data.data() + index[0].frame_offset + field), value);
  tree.write_file("sq/fido.sqd", data);
}

TEST(SquishAreaRun, DamagedBasesAreReportedAndLeftAlone) {
  const std::vector<DamageCase> cases = {
      {"index is a directory",
       [](SystemTree& t) {
         std::filesystem::remove(t.path("sq/fido.sqi"));
         std::filesystem::create_directories(t.path("sq/fido.sqi"));
       },
       {"Error opening sq/fido!"}},
      {"index is a symlink loop",
       [](SystemTree& t) {
         std::filesystem::remove(t.path("sq/fido.sqi"));
         std::filesystem::create_symlink("fido.sqi", t.path("sq/fido.sqi"));
       },
       {"Error opening sq/fido!"}},
      {"index of absurd length",
       [](SystemTree& t) { ::truncate(t.path("sq/fido.sqi").c_str(), 12ll * 20 * 1024 * 1024); },
       {"Error in index!"}},
      {"data file missing", [](SystemTree& t) { std::filesystem::remove(t.path("sq/fido.sqd")); },
       {"Error opening sq/fido! (MSGBASE returned NULL-handle)"}},
      {"frame id overwritten", [](SystemTree& t) { put_frame_u32(t, 0, 0x12345678); },
       {"Error opening message #1!", "Error reading message #1!"}},
      {"negative text length", [](SystemTree& t) { put_frame_u32(t, 16, 0xFFFFFF00u); },
       {"Error opening message #1!", "Error reading message #1!"}},
      {"text length beyond the file", [](SystemTree& t) {
         put_frame_u32(t, 12, 0x00100000u);
         put_frame_u32(t, 16, 0x000F0000u);
       },
       {"Error opening message #1!", "Error reading message #1!"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTree tree;
    std::filesystem::create_directories(tree.path("sq"));
    write_squish_base(tree.path("sq/fido"), {squish_message("John Doe", "Damaged", "x\r")});
    tree.make_msg_area("echo");
    write_msg(tree.path("echo"), 1, StoredMessage{});
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido $", "ECHOAREA ECHO echo"});
    c.damage(tree);
    auto before = snapshot(tree);
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    bool reported = false;
    for (const std::string& line : c.reports) reported |= run.has_line(line);
    EXPECT_TRUE(reported) << run.output;
    // Only the *.MSG message was taken (and marked).
    ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
    EXPECT_EQ(read_msg(tree.path("personal"), 1).subject, "Hello");
    auto after = snapshot(tree);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i].first == "echo/1.msg") continue;
      EXPECT_EQ(after[i], before[i]) << after[i].first;
    }
  }
}

// One UID that does not rise in the middle of the index: the damage is
// reported and the scan goes on, so the personal messages behind it are
// found and copied.
TEST(SquishAreaRun, ScanGoesOnPastAUidThatDoesNotRise) {
  SystemTree tree;
  std::filesystem::create_directories(tree.path("sq"));
  write_squish_base(tree.path("sq/fido"),
                    {squish_message("Jane Roe", "One", "1\r"), squish_message("Jane Roe", "Two", "2\r"),
                     squish_message("Jane Roe", "Three", "3\r"), squish_message("John Doe", "Behind one", "4\r"),
                     squish_message("John Doe", "Behind two", "5\r")});
  std::vector<IndexRecord> index = read_index_file(tree.path("sq/fido.sqi"));
  ASSERT_EQ(index.size(), 5u);
  index[2].uid = 1000000;
  write_index_file(tree.path("sq/fido.sqi"), index);
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido -$"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line(area_line("FIDO", "Scanned 5 index entries."))) << run.output;
  EXPECT_TRUE(run.has_line("Error in index!")) << run.output;
  ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1, 2})) << run.output;
  EXPECT_EQ(read_msg(tree.path("personal"), 1).subject, "Behind one");
  EXPECT_EQ(read_msg(tree.path("personal"), 2).subject, "Behind two");
}

// Runs $VAZUZ in `directory` (its output dropped); the peak resident
// memory of the run in KiB, or -1 when it did not end with exit code 0.
long peak_memory_of_run(const std::string& directory) {
  const char* program = std::getenv("VAZUZ");
  if (program == nullptr) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// An index of four million entries (48 MB) is scanned to its end, where the
// one personal message stands, and the run's peak memory is not more than
// a few MB above that of a run over an index of one entry. The index is
// written in pieces: the child's peak counts what this process holds at
// the fork.
TEST(SquishAreaRun, LargeIndexIsScannedInBoundedMemory) {
  long peak[2] = {};
  const uint32_t counts[2] = {1, 4000000};
  for (int run = 0; run < 2; ++run) {
    SystemTree tree;
    std::filesystem::create_directories(tree.path("sq"));
    write_squish_base(tree.path("sq/fido"), {squish_message("John Doe", "At the end", "x\r")});
    const uint32_t count = counts[run];
    std::vector<IndexRecord> index = read_index_file(tree.path("sq/fido.sqi"));
    ASSERT_EQ(index.size(), 1u);
    const IndexRecord mine = index[0];
    {
      File file = File::open(tree.path("sq/fido.sqi"), OpenMode::create_truncate);
      std::string piece;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[12];
        put_u32(entry, mine.frame_offset);
        put_u32(entry + 4, i + 1);
        put_u32(entry + 8, i + 1 == count ? mine.name_hash : squish_hash("Somebody Else"));
        piece.append(reinterpret_cast<const char*>(entry), sizeof entry);
        if (piece.size() >= 120000 || i + 1 == count) {
          ASSERT_EQ(file.write(piece.data(), piece.size()), static_cast<long>(piece.size()));
          piece.clear();
        }
      }
    }
    std::string data = tree.read_file("sq/fido.sqd");
    for (size_t field : {4, 8}) put_u32(reinterpret_cast<uint8_t*>(data.data() + field), count);
    put_u32(reinterpret_cast<uint8_t*>(data.data() + 20), count + 1);
    tree.write_file("sq/fido.sqd", data);
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA FIDO sq/fido -$", "MARKRECEIVED NO"});
    peak[run] = peak_memory_of_run(tree.root());
    ASSERT_GT(peak[run], 0) << "run " << run << " failed";
    ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
    EXPECT_EQ(read_msg(tree.path("personal"), 1).subject, "At the end");
  }
  EXPECT_LT(peak[1] - peak[0], 8 * 1024) << "peak " << peak[1] << " KiB against " << peak[0] << " KiB";
}

}  // namespace
}  // namespace tavo::test
