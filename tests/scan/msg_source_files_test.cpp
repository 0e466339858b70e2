// End-to-end runs on *.MSG areas whose files are not all plain messages,
// and on sources whose headers use every byte: links, pipes and devices
// under message names are never read, written through or deleted, and the
// received mark changes the attribute word of a source alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

using namespace std::string_literals;

StoredMessage to_john(const std::string& subject) {
  StoredMessage m;
  m.subject = subject;
  return m;
}

bool is_link(const std::string& path) { return std::filesystem::is_symlink(path); }

TEST(MsgSourceFiles, LinksPipesAndDevicesAreNoMessages) {
  for (const char* mode : {"COPY", "MOVE"}) {
    SCOPED_TRACE(mode);
    SystemTree tree;
    tree.make_msg_area("echo");
    tree.make_msg_area("personal");
    tree.make_msg_area("outside");
    write_msg(tree.path("echo"), 1, to_john("Plain"));
    // A link in the echo area to a message elsewhere, addressed to a NAME.
    write_msg(tree.path("outside"), 1, to_john("Elsewhere"));
    const std::string outside_bytes = tree.read_file("outside/1.msg");
    ASSERT_EQ(::symlink(tree.path("outside/1.msg").c_str(), tree.path("echo/2.msg").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.path("echo/3.msg").c_str(), 0644), 0);
    const bool device = ::mknod(tree.path("echo/4.msg").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    // Links in the personal area where new copies would go.
    write_msg(tree.path("outside"), 2, to_john("Not to be overwritten"));
    const std::string second_outside = tree.read_file("outside/2.msg");
    ASSERT_EQ(::symlink(tree.path("outside/2.msg").c_str(), tree.path("personal/1.msg").c_str()), 0);
    ASSERT_EQ(::symlink(tree.path("outside/none").c_str(), tree.path("personal/2.msg").c_str()), 0);
    tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", std::string("MODE ") + mode});

    RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line(area_line("ECHO", "Scanned 1 messages."))) << run.output;
    EXPECT_EQ(tree.read_file("outside/1.msg"), outside_bytes);
    EXPECT_EQ(tree.read_file("outside/2.msg"), second_outside);
    EXPECT_FALSE(tree.exists("outside/none"));
    EXPECT_TRUE(is_link(tree.path("echo/2.msg")));
    EXPECT_TRUE(std::filesystem::is_fifo(tree.path("echo/3.msg")));
    if (device) {
      EXPECT_TRUE(std::filesystem::is_character_file(tree.path("echo/4.msg")));
    }
    EXPECT_TRUE(is_link(tree.path("personal/1.msg")));
    EXPECT_TRUE(is_link(tree.path("personal/2.msg")));
    // The one plain message was copied, to a number no link has.
    EXPECT_EQ(read_msg(tree.path("personal"), 3).subject, "Plain");
    EXPECT_FALSE(tree.exists("personal/4.msg"));
  }
}

// Marking a source received changes its attribute word and nothing else:
// not the zone and point words some tossers keep at 176-183, times read,
// cost, nor what stands behind the NUL of a name field.
TEST(MsgSourceFiles, MarkingChangesTheAttributeWordAlone) {
  SystemTree tree;
  tree.make_msg_area("echo");
  StoredMessage source = to_john("Netmail");
  source.from = "Anna Sender\0\xB7junk behind the name"s;
  source.to = "John Doe\0old name left behind"s;
  source.subject = "Netmail\0garbage in the subject field"s;
  source.times_read = 7;
  source.cost = 99;
  source.written = 0x00020003;  // zone and point words, not stamps
  source.arrived = 0x00050004;
  source.reply_to = 11;
  source.next_reply = 13;
  source.attributes = 0x0001;
  write_msg(tree.path("echo"), 1, source);
  const std::string before = tree.read_file("echo/1.msg");
  tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo"});
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_TRUE(tree.exists("personal/1.msg")) << run.output;
  const std::string after = tree.read_file("echo/1.msg");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == 186) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(after[186], 0x05);
}

}  // namespace
}  // namespace tavo::test
