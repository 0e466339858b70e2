// Every store behind the table of formats opened read-only: a base is read
// as always, every change is refused, and the directory is left as it was,
// byte for byte and time for time; a base whose repair is due is refused
// with its own code and left as it is. And the lastread position each row
// tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/formats.h"
#include "jam/jam_records.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace tavo {
namespace {

void add_message(AreaHandle* area, const char* to, uint32_t attributes = 0) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  header.from_name = "Sender";
  header.to_name = to;
  header.subject = "Hello";
  header.attributes = attributes;
  ASSERT_EQ(area->ops.write_message(message, 0, &header, "Hi\r", 4, 4, 0, nullptr), 0);
  ASSERT_EQ(area->ops.close_message(message), 0);
}

// A base of `format` at `path` with two messages, made through its store.
void make_base(const MessageBaseFormat& format, const std::string& path) {
  AreaHandle* area = format.open_area(path, AREA_OPEN_CREATE, format.type);
  ASSERT_NE(area, nullptr);
  add_message(area, "Somebody");
  add_message(area, "John Doe");
  ASSERT_EQ(area->ops.close_area(area), 0);
}

class ReadOnlyOpen : public ::testing::TestWithParam<const MessageBaseFormat*> {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
  const MessageBaseFormat& format() const { return *GetParam(); }
  test::TempDir dir;
};

TEST_P(ReadOnlyOpen, MissingBaseIsNotMade) {
  const test::TreeSnapshot before = test::snapshot_tree(dir.path());
  EXPECT_EQ(format().open_area(dir.file("none"), AREA_OPEN_READ_ONLY, format().type), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(test::tree_differences(before, test::snapshot_tree(dir.path())), "");
}

TEST_P(ReadOnlyOpen, ReadsAndRefusesEveryChange) {
  const std::string path = dir.file("Base");
  make_base(format(), path);
  // A JAM base without its lastread file: an open for writing would make one.
  std::filesystem::remove(path + ".jlr");
  const test::TreeSnapshot before = test::snapshot_tree(dir.path());

  AreaHandle* area = format().open_area(path, AREA_OPEN_READ_ONLY, format().type);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 2u);
  for (uint16_t mode : {MSG_OPEN_CREATE, MSG_OPEN_WRITE, MSG_OPEN_READ_WRITE}) {
    EXPECT_EQ(area->ops.open_message(area, mode, mode == MSG_OPEN_CREATE ? 0 : 2), nullptr) << mode;
    EXPECT_EQ(last_msg_error, ERR_BAD_ARGUMENT);
  }
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 2);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  char text[8] = {};
  EXPECT_GE(area->ops.read_message(message, &header, 0, sizeof text - 1, text, 0, nullptr), 3);
  EXPECT_EQ(header.to_name, "John Doe");
  EXPECT_STREQ(text, "Hi\r");
  EXPECT_EQ(area->ops.write_attributes(message, header.attributes | ATTR_RECEIVED), -1);
  EXPECT_EQ(area->ops.write_message(message, 0, &header, "x", 1, 1, 0, nullptr), -1);
  EXPECT_EQ(area->ops.kill_open_message(message), -1);  // and the handle is closed
  EXPECT_EQ(last_msg_error, ERR_BAD_ARGUMENT);
  EXPECT_EQ(area->ops.kill_message(area, 1), -1);
  EXPECT_EQ(area->ops.lock_area(area), -1);
  EXPECT_EQ(area->ops.set_high_water(area, 2), -1);
  EXPECT_EQ(area->ops.close_area(area), 0) << "no message is left open";

  EXPECT_EQ(test::tree_differences(before, test::snapshot_tree(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ReadOnlyOpen,
                         ::testing::Values(&format_of_type(AREA_TYPE_MSG), &format_of_type(AREA_TYPE_SQUISH),
                                           &format_of_type(AREA_TYPE_JAM)),
                         [](const auto& info) { return std::string(info.param->type_word); });

// What a change of ours cut off leaves behind: the marker beside a Squish
// base, a message renamed aside in a *.MSG area by a run that ended. A
// read-only open says the repair is due and leaves it; an open that may
// write repairs it.
TEST(ReadOnlyRepair, BaseWhoseRepairIsDueIsRefusedAndLeftAlone) {
  init_message_base(MsgBaseParams{});
  struct Case {
    uint16_t type;
    std::string left;  // the file a change cut off leaves, beside or in the base
  };
  const Case cases[] = {
      {AREA_TYPE_SQUISH, "Base.sqr"},
      {AREA_TYPE_MSG, "Base/.tavo-aside-" + std::to_string(test::ended_process_id()) + "-1"},
  };
  for (const Case& c : cases) {
    const MessageBaseFormat& format = format_of_type(c.type);
    SCOPED_TRACE(format.name);
    test::TempDir dir;
    const std::string path = dir.file("Base");
    make_base(format, path);
    if (c.type == AREA_TYPE_MSG) {
      std::filesystem::rename(path + "/1.msg", dir.file(c.left));  // message 1, deleted half-way
    } else {
      test::write_file(dir.file(c.left), "");
    }
    const test::TreeSnapshot before = test::snapshot_tree(dir.path());
    EXPECT_EQ(format.open_area(path, AREA_OPEN_READ_ONLY, format.type), nullptr);
    EXPECT_EQ(last_msg_error, ERR_REPAIR_DUE);
    PersonalScanRequest request;
    request.names = {"John Doe"};
    request.read_only = true;
    PersonalScan scan;
    EXPECT_EQ(format.scan_personal(path, request, scan), -1);
    EXPECT_EQ(scan.failure, ScanFailure::repair_due);
    EXPECT_EQ(test::tree_differences(before, test::snapshot_tree(dir.path())), "");

    AreaHandle* area = format.open_area(path, AREA_OPEN_EXISTING, format.type);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->message_count, 2u) << "repaired, every message there";
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.left)));
  }
}

TEST(FormatLastread, EveryRowTellsTheSysopsPosition) {
  init_message_base(MsgBaseParams{});
  PersonalScanRequest request;
  request.names = {"John Doe"};
  test::TempDir dir;
  for (const MessageBaseFormat& format : message_base_formats()) {
    SCOPED_TRACE(format.name);
    const std::string path = dir.file(format.type_word);
    make_base(format, path);
    EXPECT_EQ(format.lastread(path, request), std::nullopt) << "no lastread kept yet";
  }
  test::write_file(dir.file("MSG/lastread"), std::string("\x07\x00\x09\x00", 4));
  test::write_file(dir.file("SQUISH.SQL"), std::string("\x05\x01\x00\x00", 4));
  uint8_t records[2 * 16];
  encode_lastread_record(JamLastreadRecord{.user_crc = jam_crc("somebody"), .last_read_msg = 1}, records);
  encode_lastread_record(JamLastreadRecord{.user_crc = jam_crc("john doe"), .last_read_msg = 2}, records + 16);
  test::write_file(dir.file("JAM.jlr"), std::string(reinterpret_cast<char*>(records), sizeof records));
  EXPECT_EQ(format_of_type(AREA_TYPE_MSG).lastread(dir.file("MSG"), request), 7u) << "the first word";
  EXPECT_EQ(format_of_type(AREA_TYPE_SQUISH).lastread(dir.file("SQUISH"), request), 261u);
  EXPECT_EQ(format_of_type(AREA_TYPE_JAM).lastread(dir.file("JAM"), request), 2u) << "the NAME's record";
}

}  // namespace
}  // namespace tavo
