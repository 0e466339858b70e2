// The message base interface: library calls, dispatch by area type, the
// 238-byte header record, and the handle checks of every slot.
#include <cstring>

#include "config/formats.h"
#include "msg/msg_store_fixture.h"
#include "platform/coding.h"

namespace tavo::test {
namespace {

using Interface = MsgStoreTest;

// Checks the encoder against fixed byte offsets before decoding, since an encoder and decoder that
// shared a wrong offset would still agree with each other. The field values differ from one
// another so that swapped fields show up.
TEST(MessageHeaderRecord, EncodesFieldByFieldAndBack) {
  MessageHeader header;
  header.attributes = 0x00010105;
  header.from_name = "From";
  header.to_name = "To";
  header.subject = "Subject";
  header.origin = {1, 2, 3, 4};
  header.destination = {5, 6, 7, 8};
  header.date_written = {0x1234, 0x5678};
  header.date_arrived = {0x9ABC, 0xDEF0};
  header.utc_offset = -60;
  header.reply_to = 0x01020304;
  // Slot i holds 100 + i, so slot 9, at 178 + 9 * 4, must read 109.
  for (size_t i = 0; i < REPLY_SLOTS; ++i) header.replies[i] = static_cast<uint32_t>(100 + i);
  header.fts_date = "05 Mar 93  14:02:58";
  uint8_t raw[MESSAGE_HEADER_SIZE];
  // The 0xEE fill makes a byte the encoder leaves unwritten visible; the zero expected in
  // raw[237], the last byte of the record, cannot be left over from the buffer.
  std::memset(raw, 0xEE, sizeof raw);
  encode_message_header(header, raw);
  EXPECT_EQ(get_u32(raw + 0), 0x00010105u);
  // The length 5 is given so that the terminating zero after the name is compared too.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 4), 5), std::string("From\0", 5));
  EXPECT_EQ(get_u16(raw + 148), 1);
  // The two addresses are eight 16-bit words starting at 148, so the last word of the destination
  // lies at 148 + 7 * 2 = 162.
  EXPECT_EQ(get_u16(raw + 162), 8);
  EXPECT_EQ(get_u16(raw + 164), 0x1234);
  EXPECT_EQ(get_u16(raw + 170), 0xDEF0);
  EXPECT_EQ(get_i16(raw + 172), -60);
  EXPECT_EQ(get_u32(raw + 174), 0x01020304u);
  EXPECT_EQ(get_u32(raw + 178 + 36), 109u);
  EXPECT_EQ(raw[237], 0);
  MessageHeader back = decode_message_header(raw);
  EXPECT_EQ(back.attributes, header.attributes);
  EXPECT_EQ(back.from_name, header.from_name);
  EXPECT_EQ(back.subject, header.subject);
  EXPECT_EQ(back.origin, header.origin);
  EXPECT_EQ(back.destination, header.destination);
  EXPECT_EQ(back.date_arrived, header.date_arrived);
  EXPECT_EQ(back.utc_offset, header.utc_offset);
  EXPECT_EQ(back.replies, header.replies);
  EXPECT_EQ(back.fts_date, header.fts_date);
}

// The second of the three parameters is the one default_zone() gives back.
TEST_F(Interface, LibraryCalls) {
  EXPECT_EQ(init_message_base(MsgBaseParams{7, 2, 9}), 0);
  EXPECT_EQ(default_zone(), 2);
  EXPECT_EQ(close_message_base(), 0);
}

// The four values combine bit 0 and bit 7, and neither changes the store: store_type stays 0, and
// only the echo flag follows its bit. Each area is closed before the next type opens the same
// directory.
TEST_F(Interface, TypesWithoutTheSquishBitOpenTheMsgStore) {
  put("1.msg", plain_message());
  for (uint16_t type : {0, 1, 0x80, 0x81}) {
    AreaHandle* area = open(type);
    ASSERT_NE(area, nullptr) << type;
    EXPECT_EQ(area->store_type, 0);
    EXPECT_EQ(area->echo, (type & AREA_TYPE_ECHO) ? 1 : 0);
    EXPECT_EQ(area->ops.close_area(area), 0);
  }
  // With the Squish bit the same path names a base "<dir>.sqd", which is not there.
  EXPECT_EQ(open_area(dir.file("nothing"), AREA_OPEN_EXISTING, AREA_TYPE_SQUISH), nullptr);
  // The echo bit added to the Squish bit does not lead the lookup back to the *.MSG store.
  EXPECT_EQ(area_exists(dir.file("nothing"), AREA_TYPE_SQUISH | AREA_TYPE_ECHO), 0);
}

TEST_F(Interface, EverySlotChecksItsHandle) {
  put("1.msg", plain_message());
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  // A copy of the table is needed because the slots are called with null and wrong handles,
  // through which no table could be reached.
  const AreaOps ops = area->ops;
  MessageHandle* message = ops.open_message(area, MSG_OPEN_READ, 1);
  ASSERT_NE(message, nullptr);

  AreaHandle wrong_area;
  wrong_area.id = 0x12345678;
  MessageHandle wrong_message;
  wrong_message.id = 0x12345678;
  MessageHandle orphan;  // right identifier, area that fails its check
  orphan.area = &wrong_area;
  MessageHeader header;
  char buffer[8];

  for (AreaHandle* bad : {static_cast<AreaHandle*>(nullptr), &wrong_area}) {
    // The argument is evaluated before the body runs, so the slot has already set last_msg_error
    // when it is checked. Resetting it afterwards makes the next slot set the code itself instead
    // of passing on an old one.
    auto expect_bad = [](bool failed) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(last_msg_error, ERR_BAD_HANDLE);
      last_msg_error = ERR_NONE;
    };
    expect_bad(ops.close_area(bad) == -1);
    expect_bad(ops.open_message(bad, MSG_OPEN_READ, 1) == nullptr);
    expect_bad(ops.kill_message(bad, 1) == -1);
    expect_bad(ops.lock_area(bad) == -1);
    expect_bad(ops.unlock_area(bad) == -1);
    // Slots that return a number or a uid report failure as ALL_ONES, while those with a status
    // return -1.
    expect_bad(ops.number_to_uid(bad, 1) == ALL_ONES);
    expect_bad(ops.uid_to_number(bad, 1, UID_EXACT) == ALL_ONES);
    expect_bad(ops.get_high_water(bad) == ALL_ONES);
    expect_bad(ops.set_high_water(bad, 1) == -1);
  }
  // The orphan passes the check of its own identifier, so it is refused only if the slot also
  // checks the area behind the message.
  for (MessageHandle* bad : {static_cast<MessageHandle*>(nullptr), &wrong_message, &orphan}) {
    auto expect_bad = [](bool failed) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(last_msg_error, ERR_BAD_HANDLE);
      last_msg_error = ERR_NONE;
    };
    expect_bad(ops.close_message(bad) == -1);
    expect_bad(ops.read_message(bad, &header, 0, sizeof buffer, buffer, 0, nullptr) == -1);
    expect_bad(ops.write_message(bad, 0, &header, "x", 1, 1, 0, nullptr) == -1);
    // The return value cannot tell success from failure here; only last_msg_error does.
    expect_bad(ops.set_position(bad, 3) == 0);  // this store answers 0 even so
    expect_bad(ops.get_position(bad) == ALL_ONES);
  }
  // The two length slots take a null handle as an empty message and give 0.
  EXPECT_EQ(ops.text_length(nullptr), 0u);
  EXPECT_EQ(ops.control_length(nullptr), 0u);

  // The real handles still close normally after the refused calls, the message before the area it
  // belongs to.
  EXPECT_EQ(ops.close_message(message), 0);
  EXPECT_EQ(ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo::test
