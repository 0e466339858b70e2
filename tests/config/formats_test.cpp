// The table of message base formats: every row is found by its words,
// flags and prefixes, and every store behind a row makes, numbers, scans
// and tells apart its bases the same way.
#include "config/formats.h"

#include <gtest/gtest.h>

#include <string>

#include "config/area_list.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/filesystem.h"
#include "screen/screen.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

// Drives the format table through its lookups, then through the stores it points to, then through
// the config lines that choose a format. The first two tests loop over message_base_formats(), so
// a new row is covered without edits here, and SCOPED_TRACE names the row that failed. Lookups are
// compared by address: they must return the table's own row, not an equal copy.
TEST(Formats, EachRowIsFoundByItsWordsFlagsAndPrefix) {
  for (const MessageBaseFormat& format : message_base_formats()) {
    SCOPED_TRACE(format.name);
    EXPECT_EQ(&format_of_type(format.type), &format);
    EXPECT_EQ(&format_of_type(format.type | AREA_TYPE_ECHO), &format);
    std::string lower = format.type_word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(format_of_word(lower), &format);
    if (format.area_flag != nullptr) {
      EXPECT_EQ(&format_of_flags(std::string(" -p ") + format.area_flag + " 2:280/1"), &format);
    }
    // A zero prefix marks a row that has none, so there is nothing to look up.
    if (format.areas_bbs_prefix != 0) {
      EXPECT_EQ(format_of_prefix(format.areas_bbs_prefix), &format);
    }
  }
  EXPECT_EQ(format_of_word("SQIUSH"), nullptr);
  EXPECT_EQ(format_of_prefix('#'), nullptr);
  EXPECT_EQ(format_of_type(0).type, AREA_TYPE_MSG) << "areas that name no format";
  EXPECT_EQ(format_of_flags(" 2:280/1 -0").type, AREA_TYPE_MSG);
}

// A message written into a new base of each format: the close says its
// number, the store's scan finds it, and the base is known by its file
// under another spelling of its path.
TEST(Formats, EveryStoreNumbersScansAndKnowsItsBases) {
  init_message_base(MsgBaseParams{});
  for (const MessageBaseFormat& format : message_base_formats()) {
    SCOPED_TRACE(format.name);
    // A new directory for each row, because every format uses the same path "Base".
    test::TempDir dir;
    const std::string path = dir.file("Base");
    // Opening and asking before creation must find nothing, otherwise the 1 from area_exists
    // further down would prove little.
    EXPECT_EQ(open_area(path, AREA_OPEN_EXISTING, format.type), nullptr);
    EXPECT_EQ(area_exists(path, format.type), 0);
    AreaHandle* area = open_area(path, AREA_OPEN_CREATE, format.type);
    ASSERT_NE(area, nullptr);
    // Only the second message is addressed to the name scanned for, so a scan that returns the
    // first or both fails.
    for (const char* to : {"Somebody", "John Doe"}) {
      MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
      ASSERT_NE(message, nullptr);
      MessageHeader header;
      header.from_name = "Sender";
      header.to_name = to;
      header.subject = "Hello";
      // The length 4 is the three characters of "Hi\r" plus the closing zero byte.
      ASSERT_EQ(area->ops.write_message(message, 0, &header, "Hi\r", 4, 4, 0, nullptr), 0);
      ASSERT_EQ(area->ops.close_message(message), 0);
    }
    const uint32_t second = area->current_number;
    // Taken while the area is still open, since the conversion needs its handle; the scan reports
    // uids, not message numbers.
    const uint32_t second_uid = area->ops.number_to_uid(area, second);
    MessageHandle* check = area->ops.open_message(area, MSG_OPEN_READ, second);
    ASSERT_NE(check, nullptr);
    MessageHeader read;
    ASSERT_NE(area->ops.read_message(check, &read, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(read.to_name, "John Doe") << "current_number names the message the last close made";
    area->ops.close_message(check);
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_EQ(area_exists(path, format.type), 1);

    PersonalScanRequest request;
    // Upper case on purpose: the scan has to match "John Doe" regardless of case.
    request.names = {"JOHN DOE"};
    PersonalScan scan;
    ASSERT_EQ(format.scan_personal(path, request, scan), 0);
    EXPECT_EQ(scan.failure, ScanFailure::none);
    EXPECT_EQ(scan.found, (std::vector<uint32_t>{second_uid}));

    // A base that does not exist counts as empty, not as a failed scan.
    PersonalScan none;
    ASSERT_EQ(format.scan_personal(dir.file("none"), request, none), 0);
    EXPECT_TRUE(none.empty);

    const std::string spelled = format.base_file(dir.file("BASE"));
    EXPECT_EQ(path_identity(spelled), path_identity(format.base_file(path))) << spelled;
    // Two empty optionals compare equal, so the check above could pass with neither file found.
    EXPECT_TRUE(path_identity(spelled).has_value());
  }
}

class FormatWords : public ::testing::Test {
 protected:
  // Settings are global, so they are reset before and after each test to keep areas from leaking
  // between tests.
  void SetUp() override {
    set_display_mode(DisplayMode::none);
    settings = Settings{};
  }
  void TearDown() override { settings = Settings{}; }
};

TEST_F(FormatWords, AreaLinesAndTavoTypeNameEveryFormat) {
  parse_config_line("ECHOAREA MSG.AREA /msg/one", true);
  parse_config_line("ECHOAREA SQ.AREA /msg/two -$", true);
  parse_config_line("ECHOAREA JAM.AREA /msg/three -j -p2:280/1", true);
  add_areas_bbs_area("!/msg/four JAM.BBS");
  add_areas_bbs_area("#!/msg/five JAM.PASS");
  // Six lines give five areas: this one joins areas[0] and turns its type from MSG to JAM.
  add_areas_bbs_area("!/msg/one MSG.AREA");  // merged: the prefix names the format
  ASSERT_EQ(settings.areas.size(), 5u);
  EXPECT_EQ(settings.areas[0].type, AREA_TYPE_JAM);
  EXPECT_EQ(settings.areas[1].type, AREA_TYPE_SQUISH);
  EXPECT_EQ(settings.areas[2].type, AREA_TYPE_JAM);
  EXPECT_EQ(settings.areas[3].type, AREA_TYPE_JAM);
  EXPECT_EQ(settings.areas[4].type, AREA_TYPE_JAM);
  EXPECT_TRUE(settings.areas[4].flags & AREA_PASSTHRU);
  parse_config_line("TAVOTYPE jam", true);
  EXPECT_EQ(settings.personal_area_type, AREA_TYPE_JAM);
  // The type was JAM just before, so MSG shows that an unknown word resets it instead of leaving
  // it alone.
  parse_config_line("TAVOTYPE SQIUSH", true);
  EXPECT_EQ(settings.personal_area_type, AREA_TYPE_MSG);
}

}  // namespace
}  // namespace tavo
