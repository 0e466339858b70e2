// The transfer against a source area whose store reports text lengths it
// cannot deliver: a stand-in store behind its own AreaOps table, so the
// cases a real store already refuses at open can be reached.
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
  int header_writes = 0;
  int kills = 0;
} fake;

MessageHandle fake_message;

MessageHandle* fake_open(AreaHandle* area, uint16_t, uint32_t number) {
  if (number != 1) return nullptr;
  fake_message.area = area;
  return &fake_message;
}
int16_t fake_close_message(MessageHandle*) { return 0; }
int32_t fake_read(MessageHandle*, MessageHeader* header, uint32_t offset, uint32_t length, char* text,
                  uint32_t, char*) {
  if (header != nullptr) *header = fake.header;
  if (text == nullptr || offset >= fake.text.size()) return 0;
  uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(fake.text.size()) - offset);
  std::memcpy(text, fake.text.data() + offset, n);
  return static_cast<int32_t>(n);
}
int16_t fake_write_attributes(MessageHandle*, uint32_t) {
  ++fake.header_writes;
  return 0;
}
int16_t fake_kill_open(MessageHandle*) {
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
      settings = Settings{};
      settings.mode = mode;
      settings.personal_area_path = dir.file("personal");
      settings.names.push_back(NameEntry{"John Doe", 0});
      fake = FakeSource{};
      fake.header.to_name = "John Doe";
      fake.header.from_name = "Sender";
      fake.text.assign(c.text_size, 'x');
      fake.reported_length = c.reported;
      AreaHandle area = fake_area();
      AreaEntry entry{"FAKE", "fake", AREA_TYPE_MSG, 0};
      testing::internal::CaptureStdout();
      transfer_personal(&area, FoundList{1}, entry);
      std::string output = testing::internal::GetCapturedStdout();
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

}  // namespace
}  // namespace tavo
