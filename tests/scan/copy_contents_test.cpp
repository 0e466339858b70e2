// What a copy in a *.MSG personal area holds, byte for byte, from *.MSG
// and Squish sources: the one NUL that ends its text, each addressing line
// once, and every control line, empty lines among them or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

using namespace std::string_literals;

// The body of personal/1.msg as stored, trailing NULs and all.
std::string stored_copy_body(const SystemTree& tree) {
  return tree.read_file("personal/1.msg").substr(STORED_HEADER_SIZE);
}

// A tree whose echo area ECHO holds `source` as 1.msg.
void msg_source_tree(SystemTree& tree, const std::string& body, const std::vector<std::string>& config) {
  tree.make_msg_area("echo");
  StoredMessage source;
  source.body = body;
  write_msg(tree.path("echo"), 1, source);
  std::vector<std::string> lines = {"NAME \"John Doe\"", "ECHOAREA ECHO echo"};
  lines.insert(lines.end(), config.begin(), config.end());
  tree.write_config(lines);
}

// A tree whose Squish echo area ECHO holds `source` as its one message.
void squish_source_tree(SystemTree& tree, const SquishMessage& source, const std::vector<std::string>& config) {
  std::filesystem::create_directories(tree.path("sq"));
  write_squish_base(tree.path("sq/echo"), {source});
  std::vector<std::string> lines = {"NAME \"John Doe\"", "ECHOAREA ECHO sq/echo -$"};
  lines.insert(lines.end(), config.begin(), config.end());
  tree.write_config(lines);
}

// A tree whose one source message to John Doe, with `text`, is in a Squish
// area or a *.MSG area.
void source_tree(SystemTree& tree, bool squish, const std::string& text, const std::vector<std::string>& config) {
  if (squish) {
    squish_source_tree(tree, squish_message("John Doe", "S", text), config);
  } else {
    msg_source_tree(tree, text, config);
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(CopyContents, TheTextEndsWithExactlyOneNul) {
  const std::string note = copy_note("Copied", "ECHO");
  const struct {
    const char* what;
    bool squish;
    std::string text;  // the source's text as stored (*.MSG: the fixture adds a NUL)
    bool notes;
    std::string tail;  // how the copy's body must end
  } cases[] = {
      {"*.MSG source with a note", false, "Hi,\rhow are you?\r", true, note + "Hi,\rhow are you?\r\0"s},
      {"*.MSG source without a note", false, "Hi,\rhow are you?\r", false, "Hi,\rhow are you?\r\0"s},
      {"Squish text without NUL, with a note", true, "Hello John\r", true, note + "Hello John\r\0"s},
      {"Squish text without NUL, without a note", true, "Hello John\r", false, "Hello John\r\0"s},
      {"Squish text with its NUL, with a note", true, "Hello John\r\0"s, true, note + "Hello John\r\0"s},
      {"Squish text with NULs, without a note", true, "Hello John\r\0\0\0"s, false, "Hello John\r\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SystemTree tree;
    std::vector<std::string> config;
    if (!c.notes) config.push_back("NOTES NO");
    source_tree(tree, c.squish, c.text, config);
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string body = stored_copy_body(tree);
    ASSERT_GE(body.size(), c.tail.size());
    EXPECT_TRUE(body.substr(body.size() - c.tail.size()) == c.tail) << body;
  }
}

// A Squish message keeps its zones and points in the header and, as real
// bases have it, its INTL, FMPT and TOPT lines in the control information:
// the copy has each line once.
TEST(CopyContents, EachAddressingLineOnce) {
  SystemTree tree;
  SquishMessage source = squish_message("John Doe", "Netmail", "Hi\r");
  source.header.origin = NetAddress{3, 300, 30, 4};
  source.header.destination = NetAddress{2, 200, 20, 5};
  source.control = "\x01INTL 2:200/20 3:300/30\x01" "FMPT 4\x01TOPT 5\x01MSGID: 3:300/30.4 1234abcd";
  squish_source_tree(tree, source, {});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string body = stored_copy_body(tree);
  EXPECT_EQ(count_of(body, "\x01INTL"), 1u) << body;
  EXPECT_EQ(count_of(body, "\x01" "FMPT"), 1u) << body;
  EXPECT_EQ(count_of(body, "\x01TOPT"), 1u) << body;
  EXPECT_EQ(count_of(body, "\x01INTL 2:200/20 3:300/30\r"), 1u) << body;
  EXPECT_EQ(count_of(body, "\x01MSGID: 3:300/30.4 1234abcd\r"), 1u) << body;
}

// Lines behind an empty control line are copied too, from either store.
TEST(CopyContents, ControlLinesBehindAnEmptyOneAreKept) {
  for (bool squish : {false, true}) {
    SCOPED_TRACE(squish ? "Squish" : "*.MSG");
    SystemTree tree;
    if (squish) {
      SquishMessage source = squish_message("John Doe", "S", "Text\r");
      source.control = "\x01MSGID: x\x01\x01PID: y";
      squish_source_tree(tree, source, {"NOTES NO"});
    } else {
      msg_source_tree(tree, "\x01MSGID: x\r\x01\r\x01PID: y\rText\r", {"NOTES NO"});
    }
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string body = stored_copy_body(tree);
    EXPECT_NE(body.find("\x01MSGID: x\r"), std::string::npos) << body;
    EXPECT_NE(body.find("\x01PID: y\r"), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace tavo::test

namespace tavo::test {
namespace {

// A copy in a Squish personal area keeps the text's length as declared: a
// *.MSG text, which ends in its NUL, gets no second one behind a note; a
// text without a NUL gets one.
TEST(CopyContents, SquishCopiesEndInOneNulBehindANote) {
  const std::string note = copy_note("Copied", "ECHO");
  const struct {
    const char* what;
    bool squish;
    std::string text;
    std::string copied;  // the copy's whole text
  } cases[] = {
      {"*.MSG source", false, "Hi,\rhow are you?\r", note + "Hi,\rhow are you?\r\0"s},
      {"Squish text without NUL", true, "Hello John\r", note + "Hello John\r\0"s},
      {"Squish text with its NUL", true, "Hello John\r\0"s, note + "Hello John\r\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SystemTree tree;
    const std::vector<std::string> config = {"TAVOAREA personal", "TAVOTYPE SQUISH"};
    source_tree(tree, c.squish, c.text, config);
    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<SquishMessage> copies = read_squish_base(tree.path("personal"));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].text == c.copied) << copies[0].text;
  }
}

}  // namespace
}  // namespace tavo::test
