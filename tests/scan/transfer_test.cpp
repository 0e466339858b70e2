// The transfer against a stand-in source store behind its own AreaOps
// table, so the cases a real store refuses at open (text lengths it cannot
// deliver) or meets only when another program interferes (a message
// deleted or replaced between reading and marking or deleting) can be
// reached.
#include "scan/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "scan/fixture_tree.h"
#include "screen/screen.h"

namespace tavo {
namespace {

// The one message of the stand-in source area.
struct FakeSource {
  MessageHeader header;
  std::string text;
  uint32_t reported_length = 0;
  uint16_t mark_error = ERR_NONE;  // the cause write_attributes fails with, or none
  uint16_t kill_error = ERR_NONE;  // the same for kill_open_message
  bool held = false;               // those failures: another program held the lock
  int header_writes = 0;
  int kills = 0;
  int releases = 0;  // handles closed, by close_message or kill_open_message
} fake;

MessageHandle fake_message;

MessageHandle* fake_open(AreaHandle* area, uint16_t, uint32_t number) {
  if (number != 1) return nullptr;
  fake_message.area = area;
  return &fake_message;
}
int16_t fake_close_message(MessageHandle*) {
  ++fake.releases;
  return 0;
}
int32_t fake_read(MessageHandle*, MessageHeader* header, uint32_t offset, uint32_t length, char* text,
                  uint32_t, char*) {
  if (header != nullptr) *header = fake.header;
  if (text == nullptr || offset >= fake.text.size()) return 0;
  uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(fake.text.size()) - offset);
  std::memcpy(text, fake.text.data() + offset, n);
  return static_cast<int32_t>(n);
}
int16_t fake_write_attributes(MessageHandle*, uint32_t attributes) {
  if (fake.mark_error != ERR_NONE) {
    return fake.held ? msg_fail_locked(fake.mark_error, "fake.sqd") : msg_fail(fake.mark_error);
  }
  ++fake.header_writes;
  fake.header.attributes = attributes;
  return 0;
}
int16_t fake_kill_open(MessageHandle*) {
  ++fake.releases;
  if (fake.kill_error != ERR_NONE) {
    return fake.held ? msg_fail_locked(fake.kill_error, "fake.sqd") : msg_fail(fake.kill_error);
  }
  ++fake.kills;
  return 0;
}
uint32_t fake_uid_to_number(AreaHandle*, uint32_t uid, uint16_t) { return uid == 1 ? 1 : 0; }
uint32_t fake_text_length(MessageHandle*) { return fake.reported_length; }
uint32_t fake_control_length(MessageHandle*) { return 0; }

AreaHandle fake_area() {
  AreaHandle area;
  area.ops.open_message = fake_open;
  area.ops.close_message = fake_close_message;
  area.ops.read_message = fake_read;
  area.ops.write_attributes = fake_write_attributes;
  area.ops.kill_open_message = fake_kill_open;
  area.ops.uid_to_number = fake_uid_to_number;
  area.ops.text_length = fake_text_length;
  area.ops.control_length = fake_control_length;
  return area;
}

// One message of the stand-in area, to John Doe, and settings that copy it
// into `dir`.
void start_case(const test::TempDir& dir, int mode, size_t text_size) {
  settings = Settings{};
  settings.mode = mode;
  settings.personal_area_path = dir.file("personal");
  settings.names.push_back(NameEntry{"John Doe"});
  fake = FakeSource{};
  fake.header.to_name = "John Doe";
  fake.header.from_name = "Sender";
  fake.text.assign(text_size, 'x');
  fake.reported_length = static_cast<uint32_t>(text_size);
}

// Runs the transfer of the stand-in's message; the lines it printed.
std::string transfer_fake() {
  AreaHandle area = fake_area();
  AreaEntry entry{"FAKE", "fake", AREA_TYPE_MSG, 0, {}};
  testing::internal::CaptureStdout();
  transfer_personal(&area, FoundList{1}, entry);
  return testing::internal::GetCapturedStdout();
}

struct LengthCase {
  const char* name;
  size_t text_size;
  uint32_t reported;
  bool copied;
};

TEST(TransferLengths, TextLengthsTheStoreCannotDeliver) {
  const std::vector<LengthCase> cases = {
      {"negative", 100, 0xFFFFFF00u, false},
      {"beyond the text, above the piece size", 40000, 40001, false},
      {"beyond the text, within one piece", 100, 101, false},
      {"exact, two pieces", 40000, 40000, true},
  };
  init_message_base(MsgBaseParams{});
  set_display_mode(DisplayMode::plain);
  for (const LengthCase& c : cases) {
    for (int mode : {MODE_COPY, MODE_MOVE}) {
      SCOPED_TRACE(std::string(c.name) + (mode == MODE_MOVE ? " move" : " copy"));
      test::TempDir dir;
      start_case(dir, mode, c.text_size);
      fake.reported_length = c.reported;
      std::string output = transfer_fake();
      std::vector<uint32_t> copies = test::msg_numbers(settings.personal_area_path);
      EXPECT_EQ(copies.size(), c.copied ? 1u : 0u) << output;
      EXPECT_EQ(fake.header_writes, c.copied ? 1 : 0);  // the received mark
      EXPECT_EQ(fake.kills, c.copied && mode == MODE_MOVE ? 1 : 0);
      if (!c.copied) {
        EXPECT_NE(output.find("Error reading message #1!"), std::string::npos) << output;
      } else {
        std::string body = test::read_msg(settings.personal_area_path, 1).body;
        EXPECT_EQ(body.substr(body.size() - c.text_size), fake.text);
      }
    }
  }
  settings = Settings{};
}

// What the transfer does when the store will not mark or delete the
// source: ERR_MESSAGE_CHANGED (another program deleted or replaced it
// since it was read) is reported naming area and number, and a message
// that could not be marked for that reason is not deleted either; its
// copy is taken back unless this run had marked the source already (then
// the message was this run's). A lock another program held through the
// whole wait kept this run from marking or deleting the source: the copy
// goes too, for the next run takes the message again. Any other failure
// keeps its own report, and the copy.
struct RefusalCase {
  const char* name;
  int mode;
  bool mark_received;
  uint16_t mark_error;
  uint16_t kill_error;
  bool held;  // the failures: a lock held by another program
  std::string report;  // a line the transfer prints
  int kills;
  size_t copies;       // left in the personal area
};

TEST(TransferRefused, ChangedMessagesAreReportedAndLeftAlone) {
  const std::vector<RefusalCase> cases = {
      {"copy, changed before the mark", MODE_COPY, true, ERR_MESSAGE_CHANGED, ERR_NONE, false,
       "Msg #1 in FAKE changed meanwhile, not marked!", 0, 0},
      {"copy, mark failed", MODE_COPY, true, ERR_BAD_FILE, ERR_NONE, false, "Error setting 'received' status!", 0, 1},
      {"copy, mark kept out by a lock", MODE_COPY, true, ERR_NO_ENTRY, ERR_NONE, true, "Copy #1 taken back.", 0, 0},
      {"move, changed before the mark", MODE_MOVE, true, ERR_MESSAGE_CHANGED, ERR_NONE, false,
       "Msg #1 in FAKE changed meanwhile, not marked!", 0, 0},
      {"move, mark failed", MODE_MOVE, true, ERR_BAD_FILE, ERR_NONE, false, "Error setting 'received' status!", 1, 1},
      {"move, mark and deletion kept out by a lock", MODE_MOVE, true, ERR_NO_ENTRY, ERR_NO_ENTRY, true,
       "Copy #1 taken back.", 0, 0},
      {"move, changed before the deletion", MODE_MOVE, true, ERR_NONE, ERR_MESSAGE_CHANGED, false,
       "Msg #1 in FAKE changed meanwhile, not deleted!", 0, 1},
      {"move unmarked, changed before the deletion", MODE_MOVE, false, ERR_NONE, ERR_MESSAGE_CHANGED, false,
       "Msg #1 in FAKE changed meanwhile, not deleted!", 0, 0},
      {"move unmarked, deletion kept out by a lock", MODE_MOVE, false, ERR_NONE, ERR_NO_ENTRY, true,
       "Cannot kill message #1!", 0, 0},
      {"move, deletion failed", MODE_MOVE, true, ERR_NONE, ERR_BAD_FILE, false, "Cannot kill message #1!", 0, 1},
      {"move, deletion kept out by a lock after the mark", MODE_MOVE, true, ERR_NONE, ERR_NO_ENTRY, true,
       "Cannot kill message #1!", 0, 1},
  };
  init_message_base(MsgBaseParams{});
  set_display_mode(DisplayMode::plain);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    start_case(dir, c.mode, 10);
    settings.mark_received = c.mark_received;
    fake.mark_error = c.mark_error;
    fake.kill_error = c.kill_error;
    fake.held = c.held;
    std::string output = transfer_fake();
    EXPECT_NE(output.find(c.report + "\n"), std::string::npos) << output;
    EXPECT_EQ(test::msg_numbers(settings.personal_area_path).size(), c.copies);
    EXPECT_EQ(fake.kills, c.kills);
    EXPECT_EQ(fake.releases, 1) << "the source handle is closed once";
  }
  settings = Settings{};
}

// LIST records the message and leaves it as it is: the mark waits for a
// summary that lists it.
TEST(TransferList, RecordsTheHitAndMarksNothingYet) {
  init_message_base(MsgBaseParams{});
  set_display_mode(DisplayMode::plain);
  test::TempDir dir;
  start_case(dir, MODE_LIST, 10);
  fake.header.subject = "Listed";
  hit_list.clear();
  transfer_fake();
  EXPECT_EQ(fake.header_writes, 0);
  EXPECT_EQ(fake.releases, 1);
  ASSERT_EQ(hit_list.size(), 1u);
  EXPECT_EQ(hit_list[0].subject, "Listed");
  EXPECT_EQ(hit_list[0].uid, 1u);
  EXPECT_EQ(hit_list[0].message_number, 1u);
  EXPECT_EQ(hit_list[0].area_path, "fake");
  EXPECT_TRUE(test::msg_numbers(settings.personal_area_path).empty());
  hit_list.clear();
  settings = Settings{};
}

}  // namespace
}  // namespace tavo
