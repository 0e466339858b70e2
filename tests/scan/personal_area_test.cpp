// The personal area held open for a whole scan: copies from several source
// areas go into the one open area, which still sees the messages another
// program adds to it in the meantime, and is closed when the scan ends.
#include "scan/personal_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "scan/fixture_tree.h"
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
    areas.push_back(AreaEntry{name, tree.path(name), AREA_TYPE_MSG, 0});
  }
  init_message_base(MsgBaseParams{});
  set_display_mode(DisplayMode::plain);
  settings = Settings{};
  settings.scan_from = SCAN_FROM_ALL;
  settings.personal_area_path = tree.path("personal");
  settings.names.push_back(NameEntry{"John Doe", 0});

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
