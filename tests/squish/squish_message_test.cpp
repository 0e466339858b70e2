// The Squish store through the message base interface: writing, reading,
// marking, replacing and deleting messages, navigation, free-frame reuse
// and the max_messages rule. Every test that writes ends with the
// consistency check.
#include <gtest/gtest.h>

#include <string>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "squish/name_hash.h"
#include "squish/squish_fixture.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

// Runs each test against a fresh area in its own temporary directory, driving it through the
// function table in the area handle and then checking the results on two levels. Through the
// handle it reads back texts, numbers and UIDs; through the raw .sqd and .sqi bytes it checks
// offsets, chain links and lengths. A message goes through open_message, write_message or
// read_message, then close_message, and numbers shift after a kill while UIDs do not. Tests that
// edit the files by hand close the area first and open it again afterwards.
class SquishMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.path() + "/area";
    area_ = open_area(base_, AREA_OPEN_CREATE_IF_MISSING, AREA_TYPE_SQUISH);
    ASSERT_NE(area_, nullptr);
  }
  // Runs even when SetUp or a reopen failed, so the handle may be null here. The close comes
  // before the check, which works on the files by path and should see their final state.
  void TearDown() override {
    if (area_ != nullptr) {
      EXPECT_EQ(area_->ops.close_area(area_), 0);
    }
    EXPECT_EQ(check_squish_base(base_), "");
  }
  // Drops what the handle holds in memory, so that later reads come from the files and
  // current_number starts again at 0. A failed ASSERT here leaves this helper but not the calling
  // test, which would go on with a null area_ if the open failed.
  void reopen() {
    ASSERT_EQ(area_->ops.close_area(area_), 0);
    area_ = open_area(base_, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
    ASSERT_NE(area_, nullptr);
  }
  // Each call reads the whole file anew. A vector taken earlier is a snapshot and has to be
  // fetched again after a change.
  std::vector<uint8_t> data() { return read_file(base_ + ".sqd"); }
  std::vector<uint8_t> index() { return read_file(base_ + ".sqi"); }

  TempDir dir_;
  std::string base_;
  AreaHandle* area_ = nullptr;
};

TEST_F(SquishMessages, FirstAndSecondMessageLandWhereTheTablesSay) {
  ASSERT_EQ(add_message(area_, "Joe Sysop", "hello", "\x01MSGID: 1"), 0);
  EXPECT_EQ(area_->message_count, 1u);
  std::vector<uint8_t> d = data();
  const uint32_t control = 10, text = 5;  // "\x01MSGID: 1" and its NUL
  // The file is a 256-byte base header, then a 28-byte frame header, 238 bytes of message header,
  // the control text and the message text: 256 + 28 + 238 + 10 + 5 = 537. The text is stored
  // without a NUL, the control text with one.
  ASSERT_EQ(d.size(), 256 + 28 + 238 + control + text);
  EXPECT_EQ(get_u32(d.data() + 104), 256u);  // first_frame
  EXPECT_EQ(get_u32(d.data() + 108), 256u);  // last_frame
  EXPECT_EQ(get_u32(d.data() + 120), d.size());
  EXPECT_EQ(get_u32(d.data() + 20), 2u);  // next_uid
  EXPECT_EQ(get_u32(d.data() + 4), 1u);
  EXPECT_EQ(get_u32(d.data() + 8), 1u);
  EXPECT_EQ(get_u32(d.data() + 256), 0xAFAE4453u);
  // Both lengths count what follows the 28-byte frame header, here 238 + 10 + 5 = 253. They are
  // equal because the frame was made for this message; a reused frame may be longer than its
  // message.
  EXPECT_EQ(get_u32(d.data() + 256 + 12), 238 + control + text);  // frame_length
  EXPECT_EQ(get_u32(d.data() + 256 + 16), 238 + control + text);  // message_length
  EXPECT_EQ(get_u32(d.data() + 256 + 20), control);
  std::vector<uint8_t> i = index();
  // An index entry takes 12 bytes: the frame's offset, the UID and the hash of the addressee's
  // name, four bytes each.
  ASSERT_EQ(i.size(), 12u);
  EXPECT_EQ(get_u32(i.data()), 256u);
  EXPECT_EQ(get_u32(i.data() + 4), 1u);
  EXPECT_EQ(get_u32(i.data() + 8), squish_hash("Joe Sysop"));

  ASSERT_EQ(add_message(area_, "Ann", "second"), 0);
  d = data();
  // The second frame starts where the first one ended, at 537, which is also the end offset the
  // header held at 120 before this write.
  uint32_t second = 256 + 28 + 238 + control + text;
  EXPECT_EQ(get_u32(d.data() + 256 + 4), second);     // first frame's next
  EXPECT_EQ(get_u32(d.data() + second + 8), 256u);    // second frame's prev
  EXPECT_EQ(get_u32(d.data() + 108), second);
  EXPECT_EQ(area_->ops.number_to_uid(area_, 2), 2u);
}

TEST_F(SquishMessages, ReadsBackHeaderControlAndText) {
  ASSERT_EQ(add_message(area_, "Joe Sysop", "the text", "\x01PID: x"), 0);
  reopen();
  MessageHandle* message = area_->ops.open_message(area_, MSG_OPEN_READ, 1);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(area_->ops.text_length(message), 8u);
  EXPECT_EQ(area_->ops.control_length(message), 8u);
  MessageHeader header;
  // "\x01PID: x" has 7 characters and its NUL makes 8, so the buffer must have room for the NUL as
  // well.
  std::string text(8, '\0'), control(8, '\0');
  EXPECT_EQ(area_->ops.read_message(message, &header, 0, 8, text.data(), 8, control.data()), 8);
  EXPECT_EQ(header.to_name, "Joe Sysop");
  EXPECT_EQ(header.subject, "about the text");
  EXPECT_EQ(text, "the text");
  // The explicit length keeps the trailing NUL in the expected string; without it the string would
  // end at 7 characters and the comparison would fail.
  EXPECT_EQ(control, std::string("\x01PID: x\0", 8));
  EXPECT_EQ(area_->ops.get_position(message), 8u);
  // Reading from an offset, and at or past the end.
  EXPECT_EQ(area_->ops.read_message(message, nullptr, 4, 100, text.data(), 0, nullptr), 4);
  EXPECT_EQ(text.substr(0, 4), "text");
  // The return value is the number of text bytes delivered. A request for 100 bytes from offset 4
  // gave the 4 that were left, which is why the 8-byte buffer is enough; from offset 8 or 20
  // nothing is left, and that gives 0 rather than an error.
  EXPECT_EQ(area_->ops.read_message(message, nullptr, 8, 100, text.data(), 0, nullptr), 0);
  EXPECT_EQ(area_->ops.read_message(message, nullptr, 20, 100, text.data(), 0, nullptr), 0);
  EXPECT_EQ(area_->ops.close_message(message), 0);
}

TEST_F(SquishMessages, MarkingReceivedChangesOnlyTheHeaderBytes) {
  ASSERT_EQ(add_message(area_, "Joe Sysop", "one"), 0);
  ASSERT_EQ(add_message(area_, "Joe Sysop", "two"), 0);
  std::vector<uint8_t> data_before = data(), index_before = index();
  MessageHandle* message = area_->ops.open_message(area_, MSG_OPEN_READ_WRITE, 2);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  // Asking for no text and no control fetches the header alone. It is changed and written back
  // whole, so the other header fields keep their values.
  ASSERT_EQ(area_->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  header.attributes |= ATTR_RECEIVED;
  // Null text with zero lengths makes this a header-only write: the frame keeps its place, its
  // lengths and its text.
  ASSERT_EQ(area_->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(area_->ops.close_message(message), 0);
  std::vector<uint8_t> data_after = data();
  ASSERT_EQ(data_after.size(), data_before.size());
  // Byte 12 starts the second index entry, whose first field is the offset of message 2's frame.
  uint32_t frame = get_u32(index_before.data() + 12);
  for (size_t i = 0; i < data_after.size(); ++i) {
    bool in_header = i >= frame + 28 && i < frame + 28 + 238;
    if (!in_header) {
      ASSERT_EQ(data_after[i], data_before[i]) << "byte " << i;
    }
  }
  // The attributes are the first four bytes of the message header, directly behind the 28-byte
  // frame header.
  EXPECT_EQ(get_u32(data_after.data() + frame + 28), ATTR_RECEIVED);
  EXPECT_EQ(index(), index_before);  // name_hash keeps its old value, without bit 31
}

TEST_F(SquishMessages, ReceivedAtFirstWriteSetsTheIndexBit) {
  // In create mode, number 0 asks for a new message behind the existing ones; a number from 1 up
  // replaces that message.
  MessageHandle* message = area_->ops.open_message(area_, MSG_OPEN_CREATE, 0);
  MessageHeader header = make_header("Joe", "s", ATTR_RECEIVED);
  ASSERT_EQ(area_->ops.write_message(message, 0, &header, "x", 1, 1, 0, nullptr), 0);
  area_->ops.close_message(message);
  // The name hash shares its field with the received flag, so the expected value is the hash with
  // that bit added. The flag gets there because the attribute was already set when the message was
  // first written.
  EXPECT_EQ(get_u32(index().data() + 8), squish_hash("Joe") | INDEX_RECEIVED_BIT);
}

TEST_F(SquishMessages, AppendsFillTheDeclaredTotalAndCloseCompletesTheFrame) {
  MessageHandle* message = area_->ops.open_message(area_, MSG_OPEN_CREATE, 0);
  MessageHeader header = make_header("Joe", "s");
  std::string control(30, 'c');
  // The first write declares a total of 100 text bytes but brings 10. The control length of 500 is
  // deliberately too large: 31 bytes are stored, since the control text ends at its NUL.
  ASSERT_EQ(area_->ops.write_message(message, 0, &header, "0123456789", 10, 100, 500, control.c_str()), 0);
  EXPECT_EQ(area_->ops.control_length(message), 31u);  // the text and its NUL
  // The second argument, 1, makes this an append behind the 10 bytes already written. Header,
  // total and control were settled by the first write and are left out here.
  ASSERT_EQ(area_->ops.write_message(message, 1, nullptr, "abcdefghij", 10, 0, 0, nullptr), 0);
  ASSERT_EQ(area_->ops.close_message(message), 0);
  std::vector<uint8_t> d = data();
  // The frame holds all 100 declared bytes although 20 were written: 256 + 28 + 238 + 31 + 100 =
  // 653. The 80 missing ones end in zero, as the last byte of the file shows.
  EXPECT_EQ(d.size(), 256u + 28 + 238 + 31 + 100);
  EXPECT_EQ(d.back(), 0);
  EXPECT_EQ(message_text(area_, 1).substr(0, 20), "0123456789abcdefghij");

  // Text beyond the declared total is dropped without notice.
  message = area_->ops.open_message(area_, MSG_OPEN_CREATE, 0);
  // With a total of 4, the first write stores "0123" out of ten bytes. The frame is then full, so
  // the append stores nothing, yet both calls return 0.
  ASSERT_EQ(area_->ops.write_message(message, 0, &header, "0123456789", 10, 4, 0, nullptr), 0);
  ASSERT_EQ(area_->ops.write_message(message, 1, nullptr, "zz", 2, 0, 0, nullptr), 0);
  area_->ops.close_message(message);
  EXPECT_EQ(message_text(area_, 2), "0123");
}

TEST_F(SquishMessages, KillClosesUpNumbersAndKeepsUids) {
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(add_message(area_, "Joe", text), 0);
  size_t index_length = index().size();
  ASSERT_EQ(area_->ops.kill_message(area_, 2), 0);
  EXPECT_EQ(area_->message_count, 2u);
  // Message 3 has become number 2 but keeps UID 3, and the killed UID 2 is found no more.
  EXPECT_EQ(message_text(area_, 2), "three");
  EXPECT_EQ(area_->ops.number_to_uid(area_, 2), 3u);
  EXPECT_EQ(area_->ops.uid_to_number(area_, 3, UID_EXACT), 2u);
  EXPECT_EQ(area_->ops.uid_to_number(area_, 2, UID_EXACT), 0u);
  std::vector<uint8_t> i = index();
  ASSERT_EQ(i.size(), index_length);
  // Three entries take 36 bytes. The third moved from bytes 24-35 into the place at 12-23, and the
  // place it left is zeroed while the file keeps its length.
  for (size_t b = 24; b < 36; ++b) EXPECT_EQ(i[b], 0) << b;
  std::vector<uint8_t> d = data();
  // Offset 112 of the base header holds the first frame of the free chain.
  uint32_t freed = get_u32(d.data() + 112);
  EXPECT_NE(freed, 0u);
  EXPECT_EQ(get_u16(d.data() + freed + 24), 1);  // FRAME_FREE

  // Two messages are left, so number 3 is out of range, as is number 0. Both kills fail.
  EXPECT_EQ(area_->ops.kill_message(area_, 3), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(area_->ops.kill_message(area_, 0), -1);
}

// Another program (here a second handle) adds a message after this handle
// last read the header; a deletion here must not undo its chain ends.
TEST_F(SquishMessages, KillAfterAnotherProgramWroteKeepsItsMessages) {
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(add_message(area_, "Joe", text), 0);
  AreaHandle* other = open_area(base_, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->ops.kill_message(other, 1), 0);  // a free frame, at the tail of the free chain
  // This needs 238 + 300 = 538 bytes and the freed frame of "one" holds 241, so the message goes
  // to the end of the file and "three" is no longer the last frame. The first handle has seen none
  // of this.
  ASSERT_EQ(add_message(other, "Ann", std::string(300, 'x')), 0);
  ASSERT_EQ(other->ops.close_area(other), 0);
  // The number is taken against the index as it now stands: "two", "three", then the long text.
  ASSERT_EQ(area_->ops.kill_message(area_, 2), 0);  // "three", the last frame this handle saw
  EXPECT_EQ(area_->message_count, 2u);
  EXPECT_EQ(check_squish_base(base_), "");
  ASSERT_EQ(add_message(area_, "Joe", "four"), 0);
  reopen();
  EXPECT_EQ(message_text(area_, 1), "two");
  EXPECT_EQ(message_text(area_, 2), std::string(300, 'x'));
  EXPECT_EQ(message_text(area_, 3), "four");
}

TEST_F(SquishMessages, FreedFrameIsReusedWithItsOwnLength) {
  ASSERT_EQ(add_message(area_, "Joe", std::string(200, 'a')), 0);
  ASSERT_EQ(add_message(area_, "Joe", "keep"), 0);
  ASSERT_EQ(area_->ops.kill_message(area_, 1), 0);
  size_t length = data().size();
  // The freed frame holds 438 bytes and this message needs 243, so it fits without the file
  // growing.
  ASSERT_EQ(add_message(area_, "Joe", "short"), 0);
  std::vector<uint8_t> d = data();
  EXPECT_EQ(d.size(), length);
  EXPECT_EQ(get_u32(d.data() + 256 + 12), 238u + 200);  // keeps the larger frame_length
  EXPECT_EQ(get_u32(d.data() + 256 + 16), 238u + 5);
  // The free chain is empty again, as the frame was taken whole and the unused 195 bytes were not
  // split off.
  EXPECT_EQ(get_u32(d.data() + 112), 0u);
  // Numbers follow the order of writing, not the place in the file: the new message lies in the
  // first frame but comes after "keep".
  EXPECT_EQ(message_text(area_, 2), "short");
}

TEST_F(SquishMessages, NeighbouringFreeFramesMergeWhenNeeded) {
  // Frames of 100 and 60 bytes of contents: texts of 100-238 are impossible,
  // so make the frames with texts of 62 and 22 bytes: 238+62 = 300, 238+22 = 260.
  ASSERT_EQ(add_message(area_, "Joe", std::string(62, 'a')), 0);
  ASSERT_EQ(add_message(area_, "Joe", std::string(22, 'b')), 0);
  ASSERT_EQ(add_message(area_, "Joe", "tail"), 0);
  ASSERT_EQ(area_->ops.kill_message(area_, 1), 0);
  // Number 1 again, because the first kill moved the "b" message up to it. The two freed frames
  // are neighbours in the file, with "tail" behind them.
  ASSERT_EQ(area_->ops.kill_message(area_, 1), 0);
  size_t length = data().size();
  // Needs 238 + 345 = 583 <= 300 + 28 + 260 = 588.
  ASSERT_EQ(add_message(area_, "Joe", std::string(345, 'c')), 0);
  std::vector<uint8_t> d = data();
  EXPECT_EQ(d.size(), length);
  // The merged frame gains the second frame's header as room: 300 + 28 + 260 = 588. Neither frame
  // alone could hold the 583 bytes needed.
  EXPECT_EQ(get_u32(d.data() + 256 + 12), 588u);
  EXPECT_EQ(message_text(area_, 2), std::string(345, 'c'));
}

TEST_F(SquishMessages, ReplacementKeepsTheUid) {
  ASSERT_EQ(add_message(area_, "Joe", "one"), 0);
  ASSERT_EQ(add_message(area_, "Joe", "two"), 0);
  MessageHandle* message = area_->ops.open_message(area_, MSG_OPEN_CREATE, 1);
  ASSERT_NE(message, nullptr);
  MessageHeader header = make_header("Ann", "new");
  std::string text(300, 'r');
  // The new text is far longer than "one", so it cannot fit the old frame; number and UID must
  // hold even when the contents need another place.
  ASSERT_EQ(area_->ops.write_message(message, 0, &header, text.data(), 300, 300, 0, nullptr), 0);
  area_->ops.close_message(message);
  EXPECT_EQ(area_->message_count, 2u);
  EXPECT_EQ(message_text(area_, 1), text);
  EXPECT_EQ(message_to(area_, 1), "Ann");
  EXPECT_EQ(area_->ops.number_to_uid(area_, 1), 1u);
  EXPECT_EQ(get_u32(index().data() + 8), squish_hash("Ann"));
  // One past the last number does not append: with two messages, creating at 3 finds nothing to
  // replace and fails.
  EXPECT_EQ(area_->ops.open_message(area_, MSG_OPEN_CREATE, 3), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
}

TEST_F(SquishMessages, MaxMessagesDeletesBehindTheSkipCount) {
  for (int n = 1; n <= 10; ++n) ASSERT_EQ(add_message(area_, "Joe", "m" + std::to_string(n)), 0);
  // The header is edited on disk while no handle is open, so no copy in memory can hide the edit
  // or overwrite it.
  ASSERT_EQ(area_->ops.close_area(area_), 0);
  std::vector<uint8_t> d = data();
  put_u32(d.data() + 124, 10);  // max_messages
  put_u32(d.data() + 12, 2);    // skip_count
  write_file(base_ + ".sqd", d);
  area_ = open_area(base_, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area_, nullptr);
  // The eleventh message exceeds the limit of 10, so one must go. The first 2 are skipped, which
  // makes m3 the one deleted and m4 the new number 3.
  ASSERT_EQ(add_message(area_, "Joe", "m11"), 0);
  EXPECT_EQ(area_->message_count, 10u);
  EXPECT_EQ(message_text(area_, 1), "m1");
  EXPECT_EQ(message_text(area_, 2), "m2");
  EXPECT_EQ(message_text(area_, 3), "m4");
  EXPECT_EQ(message_text(area_, 10), "m11");
}

TEST_F(SquishMessages, SkipCountCoveringTheLimitMeansNoLimit) {
  ASSERT_EQ(area_->ops.close_area(area_), 0);
  std::vector<uint8_t> d = data();
  // A limit of 5 with a skip count of 4 already counts as covered, although 4 is below 5. The
  // sixth message therefore deletes nothing, and both fields are zeroed in the file.
  put_u32(d.data() + 124, 5);
  put_u32(d.data() + 12, 4);
  write_file(base_ + ".sqd", d);
  area_ = open_area(base_, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area_, nullptr);
  for (int n = 1; n <= 6; ++n) ASSERT_EQ(add_message(area_, "Joe", "m"), 0);
  EXPECT_EQ(area_->message_count, 6u);
  d = data();
  EXPECT_EQ(get_u32(d.data() + 124), 0u);
  EXPECT_EQ(get_u32(d.data() + 12), 0u);
}

TEST_F(SquishMessages, NavigationFollowsTheChain) {
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(add_message(area_, "Joe", text), 0);
  reopen();
  auto open_text = [&](uint32_t number) {
    MessageHandle* message = area_->ops.open_message(area_, MSG_OPEN_READ, number);
    if (message == nullptr) return std::string("<none>");
    std::string text(area_->ops.text_length(message), '\0');
    area_->ops.read_message(message, nullptr, 0, static_cast<uint32_t>(text.size()), text.data(), 0, nullptr);
    area_->ops.close_message(message);
    return text;
  };
  // After a reopen no message is current, so there is nothing to open here, while MSG_NEXT starts
  // at message 1.
  EXPECT_EQ(open_text(MSG_CURRENT), "<none>");
  EXPECT_EQ(open_text(MSG_NEXT), "one");
  EXPECT_EQ(area_->current_number, 1u);
  EXPECT_EQ(open_text(MSG_PREVIOUS), "<none>");  // resets to before message 1
  EXPECT_EQ(area_->current_number, 0u);
  EXPECT_EQ(open_text(MSG_NEXT), "one");
  EXPECT_EQ(open_text(2), "two");
  EXPECT_EQ(open_text(MSG_NEXT), "three");
  // The two ends differ: going past the last message leaves current_number at 3, while going back
  // from message 1 set it to 0.
  EXPECT_EQ(open_text(MSG_NEXT), "<none>");
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(area_->current_number, 3u);
  EXPECT_EQ(open_text(MSG_CURRENT), "three");
  EXPECT_EQ(open_text(MSG_PREVIOUS), "two");
  EXPECT_EQ(open_text(0), "<none>");
}

TEST_F(SquishMessages, KillOfTheCurrentMessage) {
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(add_message(area_, "Joe", text), 0);
  // Reading the message makes it current, which sets up the kill. Further down, reading number 1
  // does the same for the second kill.
  EXPECT_EQ(message_text(area_, 3), "three");
  ASSERT_EQ(area_->ops.kill_message(area_, 3), 0);
  EXPECT_EQ(area_->current_number, 2u);  // the one before becomes current
  EXPECT_EQ(message_text(area_, MSG_CURRENT), "two");
  EXPECT_EQ(message_text(area_, 1), "one");
  ASSERT_EQ(area_->ops.kill_message(area_, 1), 0);  // current message 1 goes
  EXPECT_EQ(area_->current_number, 0u);
  // With current_number at 0, the next message is the one that moved up to number 1.
  EXPECT_EQ(message_text(area_, MSG_NEXT), "two");
}

TEST_F(SquishMessages, UidLookupsAndHighWater) {
  // UIDs 5, 9 and 12: write 12 messages and delete the others.
  for (int n = 1; n <= 12; ++n) ASSERT_EQ(add_message(area_, "Joe", std::to_string(n)), 0);
  ASSERT_EQ(area_->ops.lock_area(area_), 0);
  // Numbers shift with every kill, so each UID is turned into its number just before it is used.
  // After UIDs 1 to 4 are gone, for instance, UID 6 is number 2.
  for (uint32_t uid : {1, 2, 3, 4, 6, 7, 8, 10, 11}) {
    ASSERT_EQ(area_->ops.kill_message(area_, area_->ops.uid_to_number(area_, uid, UID_EXACT)), 0);
  }
  ASSERT_EQ(area_->ops.unlock_area(area_), 0);
  // UIDs 5, 9 and 12 now have numbers 1, 2 and 3. For 10, the next UID is 12 (number 3) and the
  // previous one is 9 (number 2). A result of 0 means none was found, and UID 0 gives 0 even with
  // UID_NEXT.
  struct Case {
    uint32_t uid;
    uint16_t how;
    uint32_t number;
  } cases[] = {{9, UID_EXACT, 2},    {10, UID_EXACT, 0}, {10, UID_NEXT, 3},     {13, UID_NEXT, 0},
               {10, UID_PREVIOUS, 2}, {4, UID_PREVIOUS, 0}, {100, UID_PREVIOUS, 3}, {0, UID_NEXT, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(area_->ops.uid_to_number(area_, c.uid, c.how), c.number) << c.uid << " " << c.how;
  }
  // The mark is set by number but kept as a UID, here 12, and turned back into a number when asked
  // for. That is why it follows its message from 3 to 2 when UID 9 is killed.
  EXPECT_EQ(area_->ops.set_high_water(area_, 3), 0);
  EXPECT_EQ(area_->high_water, 12u);
  EXPECT_EQ(area_->ops.get_high_water(area_), 3u);
  ASSERT_EQ(area_->ops.kill_message(area_, 2), 0);
  EXPECT_EQ(area_->ops.get_high_water(area_), 2u);
  ASSERT_EQ(area_->ops.kill_message(area_, 2), 0);  // the high-water message itself
  // UID 12 is gone, so the mark falls back to the nearest lower UID, 5, which is message 1.
  EXPECT_EQ(area_->ops.get_high_water(area_), 1u);
  EXPECT_EQ(area_->ops.number_to_uid(area_, 0), 0u);
  EXPECT_EQ(area_->ops.number_to_uid(area_, 5), 0u);
}

}  // namespace
}  // namespace tavo
