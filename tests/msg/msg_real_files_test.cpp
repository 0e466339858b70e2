// An echo area and a netmail message as real tossers leave them, built
// byte by byte: lone-CR lines, numbering from 2, another program's message
// 1, garbage behind the NULs, echomail with every net and node 0, zone
// and point words where the stamps would be, and a text over 64 KB.
#include "msg_store_fixture.h"
#include "msgbase/dates.h"

namespace tavo::test {
namespace {

using namespace std::string_literals;
using RealFiles = MsgStoreTest;

// Looks like a high-water message but carries another program's name. Its reply_to of 44 sits
// where the store keeps its own mark, so a reader that skipped the name check would report 44.
StoredMessage foreign_high_water() {
  StoredMessage message;
  // The s suffix carries the bytes behind the NUL into the field; a plain literal would end at the
  // NUL and leave no garbage to test.
  message.from = "Tosser HWM\0garbage-after-nul"s;
  message.to = "Tosser HWM";
  message.subject = "Mark";
  message.date = "";
  message.reply_to = 44;
  message.attribute = 0x10D;
  message.body = "Not ours.\r\0"s;
  return message;
}

StoredMessage echomail() {
  StoredMessage message;
  message.from = "Carl Poster\0\xB7\xB7junk\xFF"s;
  message.to = "Bert Sysop\0old name left behind"s;
  message.subject = "Re: dates\0subject garbage"s;
  message.date = "15 Jan 24  10:00:00\0"s;  // the whole field, with its NUL
  // With both stamps zero, the date can only come from the text field.
  message.written_date = 0;               // no stamps at all
  message.arrived_date = 0;
  message.attribute = 0;
  // The lines before "First line." are to be split off as control text, while SEEN-BY and PATH at
  // the end stay in the text. Lines end in a lone CR throughout.
  message.body = "AREA:FIDO.TEST\r\x01MSGID: 2:200/7 65a4f0c1\r\x01PID: SomeTosser 1.0\r"
                 "First line.\rSecond line.\r\r--- tosser\r * Origin: here (2:200/7)\r"
                 "SEEN-BY: 200/1 7\r\x01PATH: 200/7\r\0"s;
  return message;
}

StoredMessage netmail() {
  StoredMessage message;
  message.from = "Dora Point";
  message.to = "Bert Sysop";
  message.subject = "Netmail";
  // The other date form, with a weekday and without seconds.
  message.date = "Mon 15 Jan 24 10:05";
  message.orig_net = 300;
  message.orig_node = 30;
  message.dest_net = 200;
  message.dest_node = 20;
  // Keeps the read count from passing for a point, so that origin point 4 has to come from the
  // FMPT line.
  message.times_read = 0;
  // Some tossers keep origin zone, destination zone, origin point and
  // destination point in the four words at 176-183.
  message.written_date = 3;
  // Read as packed dates, the words 3 and 4 would be days 3 and 4 of month 0. Neither is a real
  // date, which is how they can be told from stamps.
  message.written_time = 2;
  message.arrived_date = 4;
  message.arrived_time = 5;
  message.attribute = ATTR_PRIVATE;
  // INTL names the destination first: zone 2 belongs to the destination and zone 3 to the origin.
  // The literal is split before FMPT because F would be taken into the hex escape.
  message.body = "\x01INTL 2:200/20 3:300/30\r\x01" "FMPT 4\r\x01TOPT 5\rHi Bert.\r\0"s;
  return message;
}

std::string long_text() {
  std::string text;
  for (int line = 0; text.size() < 70000; ++line) text += "Line " + std::to_string(line) + " of a long text.\r";
  return text + "\0"s;
}

// An echo area with messages 1, 2, 3 and 5 and a gap at 4. The files are written before the area
// is opened, as opening is what reads the directory.
class RealFilesArea : public RealFiles {
 protected:
  void SetUp() override {
    RealFiles::SetUp();
    put("1.msg", foreign_high_water());
    put("2.msg", echomail());
    put("3.msg", netmail());
    StoredMessage big = plain_message(long_text());
    big.date = "02 Feb 24  02:02:02";
    put("5.msg", big);
    area = open(AREA_TYPE_MSG | AREA_TYPE_ECHO);
    ASSERT_NE(area, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the ASSERT in SetUp has failed, and then there is no area to close.
    if (area != nullptr) {
      EXPECT_EQ(area->ops.close_area(area), 0);
    }
  }
  AreaHandle* area = nullptr;
};

TEST_F(RealFilesArea, ListsTheMessagesAndHasNoMarkOfItsOwn) {
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{1, 2, 3, 5}));
  EXPECT_EQ(area->high_number, 5u);
  // Zero means no mark: message 1 is listed and readable like any other, but its 44 is not used.
  EXPECT_EQ(area->ops.get_high_water(area), 0u);
  EXPECT_EQ(read_whole(area, 1).header.from_name, "Tosser HWM");
}

TEST_F(RealFilesArea, EchomailReadsUpToTheNulsAndKeepsItsLoneCrLines) {
  ReadBack back = read_whole(area, 2);
  ASSERT_GE(back.result, 0);
  EXPECT_EQ(back.header.from_name, "Carl Poster");
  EXPECT_EQ(back.header.to_name, "Bert Sysop");
  EXPECT_EQ(back.header.subject, "Re: dates");
  EXPECT_EQ(back.header.fts_date, "15 Jan 24  10:00:00");
  // Zero nets and nodes stay zero; no address is made up from the Origin line or the MSGID.
  EXPECT_EQ(back.header.origin, (NetAddress{0, 0, 0, 0}));
  EXPECT_EQ(back.header.destination, (NetAddress{0, 0, 0, 0}));
  EXPECT_EQ(packed_year(back.header.date_written), 2024u);
  EXPECT_EQ(format_fts_date(back.header.date_written), "15 Jan 24  10:00:00");
  // The control text has no CRs, each line begins with \x01 instead. AREA gets one too, although
  // the file has none there. The split literal keeps the A out of the hex escape.
  EXPECT_EQ(back.control, "\x01" "AREA:FIDO.TEST\x01MSGID: 2:200/7 65a4f0c1\x01PID: SomeTosser 1.0");
  EXPECT_EQ(back.text, "First line.\rSecond line.\r\r--- tosser\r * Origin: here (2:200/7)\r"
                       "SEEN-BY: 200/1 7\r\x01PATH: 200/7\r\0"s);
}

TEST_F(RealFilesArea, NetmailTakesZonesAndPointsFromItsLinesAndDatesFromItsText) {
  ReadBack back = read_whole(area, 3);
  ASSERT_GE(back.result, 0);
  EXPECT_EQ(back.header.origin, (NetAddress{3, 300, 30, 4}));
  EXPECT_EQ(back.header.destination, (NetAddress{2, 200, 20, 5}));
  // Years count from 1980, so 44 is 2024, followed by month 1 and day 15. The time is 10 hours and
  // 5 minutes, with the seconds zero because the text gives none.
  EXPECT_EQ(back.header.date_written, (PackedDateTime{static_cast<uint16_t>((44 << 9) | (1 << 5) | 15),
                                                      static_cast<uint16_t>((10 << 11) | (5 << 5))}));
  // The arrival words hold points, not a date, so the written date stands in for them.
  EXPECT_EQ(back.header.date_arrived, back.header.date_written);
  // INTL, FMPT and TOPT have all gone into the addresses, which leaves no control text.
  EXPECT_EQ(back.control, "");
  EXPECT_EQ(back.text, "Hi Bert.\r\0"s);
}

TEST_F(RealFilesArea, ALongTextIsReadWhole) {
  const std::string expected = long_text();
  ReadBack back = read_whole(area, 5);
  // The result is the byte count including the NUL. It is above 65535, so a 16 bit length anywhere
  // on the way would show here.
  EXPECT_EQ(back.result, static_cast<int32_t>(expected.size()));
  EXPECT_TRUE(back.text == expected);
}

TEST_F(RealFilesArea, NewMessagesFollowTheHighestNumber) {
  // The new number follows 5; the gap at 4 is not filled.
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "x"), 6u);
}

TEST_F(RealFiles, AFieldWithoutItsNulIsCutAtItsLastByte) {
  StoredMessage full = plain_message();
  // The three fields are filled to their full 36, 72 and 20 bytes with no room for a NUL. Reading
  // gives up the last byte of each, which leaves 35, 71 and 19 characters.
  full.from = std::string(36, 'F');
  full.subject = std::string(72, 'S');
  full.date = std::string(20, '9');
  put("2.msg", full);
  AreaHandle* area = open();
  ReadBack back = read_whole(area, 2);
  EXPECT_EQ(back.header.from_name, std::string(35, 'F'));
  EXPECT_EQ(back.header.subject, std::string(71, 'S'));
  EXPECT_EQ(back.header.fts_date, std::string(19, '9'));
  area->ops.close_area(area);
}

TEST_F(RealFiles, ControlCharactersInNamesBecomeBlanks) {
  StoredMessage odd = plain_message();
  odd.from = "Evil\x1B[2JName";
  put("2.msg", odd);
  AreaHandle* area = open();
  // Only the escape character itself is replaced, one blank for one byte; the printable rest of
  // the sequence stays.
  EXPECT_EQ(read_whole(area, 2).header.from_name, "Evil [2JName");
  area->ops.close_area(area);
}

TEST_F(RealFiles, AnOriginPointNeedsItsComplementInCost) {
  StoredMessage with = plain_message();
  with.times_read = 7;
  // The complement of 7 in 16 bits is 65528. The cast is needed because ~ works on an int and
  // gives -8. Message 3 has the same 7 without it, so there it is only a read count.
  with.cost = static_cast<uint16_t>(~7);
  StoredMessage read_count = plain_message();
  read_count.times_read = 7;  // a plain read count
  put("2.msg", with);
  put("3.msg", read_count);
  AreaHandle* area = open();
  EXPECT_EQ(read_whole(area, 2).header.origin.point, 7);
  EXPECT_EQ(read_whole(area, 3).header.origin.point, 0);
  area->ops.close_area(area);
}

}  // namespace
}  // namespace tavo::test
