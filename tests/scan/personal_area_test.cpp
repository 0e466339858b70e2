// The personal area held open for a whole scan: copies from several source
// areas go into the one open area, which still sees the messages another
// program adds to it in the meantime, and is closed when the scan ends.
// And the personal area named in the area list as an echo area: known by
// its file, whatever the spelling, and never scanned.
#include "scan/personal_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "scan/fixture_tree.h"
#include "support/squish_bases.h"
#include "scan/scan_driver.h"
#include "screen/screen.h"

namespace tavo {
namespace {

using test::StoredMessage;

TEST(PersonalAreaHeld, CopiesOfEveryAreaGoPastMessagesAddedMeanwhile) {
  test::SystemTree tree;
  std::vector<AreaEntry> areas;
  for (const char* name : {"one", "two"}) {
    tree.make_msg_area(name);
    StoredMessage message;
    message.subject = std::string("from ") + name;
    test::write_msg(tree.path(name), 1, message);
    areas.push_back(AreaEntry{name, tree.path(name), AREA_TYPE_MSG, 0, {}});
  }
  init_message_base(MsgBaseParams{});
  set_display_mode(DisplayMode::plain);
  settings = Settings{};
  settings.scan_from = SCAN_FROM_ALL;
  settings.personal_area_path = tree.path("personal");
  settings.names.push_back(NameEntry{"John Doe"});

  testing::internal::CaptureStdout();
  hold_personal_area();
  scan_area(areas[0]);
  // Another program adds message 2 under an upper-case name while the area is held.
  StoredMessage other;
  other.subject = "somebody else's";
  tree.write_file("personal/2.MSG", test::encode_stored_message(other));
  scan_area(areas[1]);
  AreaHandle* held = use_personal_area("not opened again");
  EXPECT_EQ(use_personal_area("not opened again"), held);
  EXPECT_TRUE(done_with_personal_area(held));
  const bool closed = release_personal_area();
  std::string output = testing::internal::GetCapturedStdout();
  settings = Settings{};

  EXPECT_TRUE(closed);
  EXPECT_EQ(test::read_msg(tree.path("personal"), 1).subject, "from one") << output;
  EXPECT_EQ(tree.read_file("personal/2.MSG"), test::encode_stored_message(other));
  EXPECT_EQ(test::read_msg(tree.path("personal"), 3).subject, "from two") << output;
  EXPECT_FALSE(tree.exists("personal/4.msg"));
}

}  // namespace
}  // namespace tavo

namespace tavo::test {
namespace {

// The personal area listed as an echo area too, spelled another way: it
// is skipped with a line of its own, so no run copies or moves the copies
// again. ECHO1 comes first and makes the personal area; PERSONAL names it.
struct SpellingCase {
  const char* name;
  std::string spelling;  // "@" stands for the tree's absolute path
  bool listed_first;     // PERSONAL before ECHO1: no personal area yet at its turn
};

TEST(PersonalAreaListed, AsAnEchoAreaItIsSkippedHoweverSpelled) {
  const std::vector<SpellingCase> cases = {
      {"same spelling", "personal", false},
      {"dot slash", "./personal", false},
      {"absolute", "@/personal", false},
      {"other letter case", "PERSONAL", false},
      {"symbolic link", "link", false},
      {"through another directory", "echo1/../personal", false},
      {"same spelling, before it exists", "personal", true},
  };
  for (bool squish : {false, true}) {
    for (const char* mode : {"COPY", "MOVE"}) {
      for (const SpellingCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (squish ? " Squish " : " *.MSG ") + mode);
        SystemTree tree;
        tree.make_msg_area("echo1");
        write_msg(tree.path("echo1"), 1, StoredMessage{});
        std::string spelling = c.spelling;
        if (spelling[0] == '@') spelling = tree.root() + spelling.substr(1);
        std::string personal_line = "ECHOAREA PERSONAL " + spelling + (squish ? " -$" : "");
        std::vector<std::string> config = {"NAME \"John Doe\"", "MODE " + std::string(mode)};
        if (squish) config.push_back("TAVOTYPE SQUISH");
        config.push_back(c.listed_first ? personal_line : "ECHOAREA ECHO1 echo1");
        config.push_back(c.listed_first ? "ECHOAREA ECHO1 echo1" : personal_line);
        tree.write_config(config);
        for (const char* suffix : squish ? std::vector<const char*>{".sqd", ".sqi"} : std::vector<const char*>{""}) {
          std::filesystem::create_symlink(tree.path(std::string("personal") + suffix),
                                          tree.path(std::string("link") + suffix));
        }
        for (int run_number = 1; run_number <= 2; ++run_number) {
          RunResult run = tree.run();
          ASSERT_EQ(run.exit_code, 0) << run.output;
          EXPECT_TRUE(run.has_line(area_line("PERSONAL", "Personal area, skipping.."))) << run.output;
          std::vector<std::string> texts;
          if (squish) {
            for (const SquishMessage& m : read_squish_base(tree.path("personal"))) texts.push_back(m.text);
          } else {
            for (uint32_t n : msg_numbers(tree.path("personal"))) texts.push_back(read_msg(tree.path("personal"), n).body);
          }
          // One copy, with one note.
          ASSERT_EQ(texts.size(), 1u) << "run " << run_number << "\n" << run.output;
          std::string how = std::string(mode) == "MOVE" ? "Moved" : "Copied";
          EXPECT_EQ(texts[0].substr(0, texts[0].find('\0')), copy_note(how, "ECHO1") + StoredMessage{}.body);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavo::test
