// Control information: splitting it off stored texts, joining it back,
// line lookup and removal, and the INTL/FMPT/TOPT addressing lines.
#include "msgbase/control_info.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

using namespace std::string_literals;

class ControlInfo : public ::testing::Test {
 protected:
  // The parameters outlive a test, and one test below sets a default zone of 2. Setting them to
  // zero before each test keeps the results independent of the order in which tests run.
  void SetUp() override { init_message_base(MsgBaseParams{0, 0, 0}); }
};

TEST_F(ControlInfo, SplitTakesLinesAndTheLineEndsAroundThem) {
  const std::string text = "\r\n\x01" "ABCDEF\r\rHello\r"s;
  size_t start = 0;
  EXPECT_EQ(split_control_info(text, start), "\x01" "ABCDEF"s);
  // 2 line ends, 7 bytes of control line and 2 more line ends: the text starts at 11.
  EXPECT_EQ(start, 11u);
  EXPECT_EQ(text.substr(start), "Hello\r");
}

TEST_F(ControlInfo, SplitCases) {
  struct Case {
    std::string text;
    std::string control;
    std::string rest;
  };
  // Only lines at the start of the text are taken. They come back without line ends, each led by
  // \x01; an AREA line gets one too, although it is stored without. CR, LF and the soft return
  // 0x8D all end a line. At a NUL the split stops, and the rest begins with that NUL.
  const Case cases[] = {
      {"\r\rHello\r", "", "Hello\r"},
      {"Hello\r\x01" "PID: x\r", "", "Hello\r\x01" "PID: x\r"},  // a line in the middle stays
      {"AREA:TEST\r\x01MSGID: 1:1/1 1\n\x01PID: p\x8DText", "\x01" "AREA:TEST\x01MSGID: 1:1/1 1\x01PID: p", "Text"},
      {"area:TEST\rText", "", "area:TEST\rText"},  // case counts
      {"\x01" "A\r\0\x01" "B\r"s, "\x01" "A", "\0\x01" "B\r"s},  // stops at the NUL
      {"\x01" "CUT", "\x01" "CUT", ""},  // a line cut by the end of the bytes
      {"", "", ""},
  };
  for (const Case& c : cases) {
    size_t start = 0;
    EXPECT_EQ(split_control_info(c.text, start), c.control) << c.text;
    EXPECT_EQ(c.text.substr(start), c.rest) << c.text;
  }
}

// The flag tells whether the bytes are the whole text or only its beginning. False is a firm
// answer that no INTL, FMPT or TOPT line can be among the control lines; true only means that a
// split has to decide.
TEST_F(ControlInfo, MayHoldAddressLinesUnlessTheFirstBytesShowOtherwise) {
  struct Case {
    std::string bytes;
    bool whole;
    bool may;
  };
  const Case cases[] = {
      {"\x01PID: x\rHello\r", false, false},         // a text line follows the control lines
      {"\x01PID: x\r\x01MSGID: y\r", false, true},   // the control lines may go on
      {"\x01PID: x\r\x01MSGID: y\r", true, false},   // ... unless the text ends there
      {"\x01PID: x\rAREA:X\r", false, true},          // an AREA line may follow
      {"\x01PID: x\n\x01MSGID: y\nHello\n", false, true},  // only a CR is taken as proof
      {"\x01PID: x\0rest"s, false, false},             // a NUL ends them
      {"\x01PID: x\r\x01" "FMPT 1\rHello\r", false, true},
      {"\x01PID: x\r\x01TOPT 1\rHello", true, true},
      {"\x01INTL 1:1/1 1:1/2\rHello\r", false, true},
      {"Hello\r\x01" "FMPT 1\r", true, true},          // found in the text: a split decides
      {"", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_hold_address_lines(c.bytes, c.whole), c.may) << c.bytes << " whole " << c.whole;
  }
}

// Joining is the reverse of the split: each line gets a CR, and AREA loses its \x01. Information
// that does not begin with \x01 yields nothing, and a trailing \x01 adds no line.
TEST_F(ControlInfo, JoinCases) {
  EXPECT_EQ(join_control_info("\x01" "AREA:TEST\x01MSGID: x"), "AREA:TEST\r\x01MSGID: x\r");
  EXPECT_EQ(join_control_info("MSGID: x"), "");
  EXPECT_EQ(join_control_info(""), "");
  EXPECT_EQ(join_control_info("\x01" "A\x01"), "\x01" "A\r");
  EXPECT_EQ(join_control_info("\x01" "A\0\x01" "B"s), "\x01" "A\r");  // a NUL ends the information
}

// An empty line is left out and the lines behind it are kept, wherever it
// stands.
TEST_F(ControlInfo, EmptyLinesDoNotEndTheInformation) {
  // In the third case the two empty lines before AREA:T and the one at the end vanish, leaving
  // three lines in their old order.
  const struct {
    std::string control, stored;
  } cases[] = {
      {"\x01MSGID: x\x01\x01PID: y", "\x01MSGID: x\r\x01PID: y\r"},
      {"\x01\x01MSGID: x", "\x01MSGID: x\r"},
      {"\x01MSGID: x\x01\x01\x01" "AREA:T\x01PID: y\x01", "\x01MSGID: x\rAREA:T\r\x01PID: y\r"},
      {"\x01\x01", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_control_info(c.control), c.stored) << c.control;
  }
}

TEST_F(ControlInfo, SplitAndJoinRoundTrip) {
  const std::string stored = "AREA:X\r\x01MSGID: 2:200/1 12345678\r\x01PID: t\r";
  size_t start = 0;
  std::string control = split_control_info(stored + "Body", start);
  EXPECT_EQ(join_control_info(control), stored);
  EXPECT_EQ(count_control_lines(control), 3u);
}

// A found line is returned without its \x01, and the case of the name counts. Removal goes by the
// beginning of the line, so removing INTL takes "INTLX y" along. Removing a name that is not there
// changes nothing.
TEST_F(ControlInfo, FindAndRemove) {
  std::string control = "\x01MSGID: a\x01INTL 2:1/1 2:1/2\x01INTLX y\x01PID: z";
  EXPECT_EQ(find_kludge("INTL", control), "INTL 2:1/1 2:1/2");
  EXPECT_EQ(find_kludge("PID", control), "PID: z");
  EXPECT_EQ(find_kludge("pid", control), std::nullopt);
  EXPECT_EQ(find_kludge("TOPT", control), std::nullopt);
  remove_kludge("INTL", control);
  EXPECT_EQ(control, "\x01MSGID: a\x01PID: z");
  remove_kludge("PID", control);
  EXPECT_EQ(control, "\x01MSGID: a");
  remove_kludge("NONE", control);
  EXPECT_EQ(control, "\x01MSGID: a");
}

// INTL names the destination first, then the origin. Both net/node pairs match the header, so the
// zones 2 and 3 are taken over. FMPT sets the origin's point and TOPT the destination's. Lines
// that were applied leave the control information, so the header alone carries the address.
TEST_F(ControlInfo, ReadAddressKludgesAppliesAndRemovesThem) {
  std::string control = "\x01INTL 2:200/1 3:300/2\x01MSGID: m\x01" "FMPT 7\x01TOPT 9";
  NetAddress origin{0, 300, 2, 0};
  NetAddress destination{0, 200, 1, 0};
  read_address_kludges(control, origin, destination);
  EXPECT_EQ(destination, (NetAddress{2, 200, 1, 9}));
  EXPECT_EQ(origin, (NetAddress{3, 300, 2, 7}));
  EXPECT_EQ(control, "\x01MSGID: m");
}

// The line gives the origin as node 2 while the header says 3. Neither zone is applied, and the
// line is kept so that nothing is lost.
TEST_F(ControlInfo, DisagreeingIntlStays) {
  std::string control = "\x01INTL 2:200/1 2:200/2";
  NetAddress origin{0, 200, 3, 0};
  NetAddress destination{0, 200, 1, 0};
  read_address_kludges(control, origin, destination);
  EXPECT_EQ(origin, (NetAddress{0, 200, 3, 0}));
  EXPECT_EQ(destination, (NetAddress{0, 200, 1, 0}));
  EXPECT_EQ(control, "\x01INTL 2:200/1 2:200/2");
}

// The lines end right after their names. A missing number reads as 0 and replaces the point 4 that
// was there.
TEST_F(ControlInfo, ShortAddressLinesDoNotReadPastTheirEnd) {
  std::string control = "\x01INTL\x01" "FMPT\x01TOPT";
  NetAddress origin{0, 1, 1, 4};
  NetAddress destination{0, 1, 1, 4};
  read_address_kludges(control, origin, destination);
  EXPECT_EQ(origin.point, 0);
  EXPECT_EQ(destination.point, 0);
}

// Zone 2 differs from the default zone 0 set before each test, so INTL is needed. FMPT and TOPT
// appear only for a point other than 0.
TEST_F(ControlInfo, WriteAddressKludges) {
  MessageHeader header;
  header.destination = {2, 200, 1, 0};
  header.origin = {2, 200, 2, 0};
  EXPECT_EQ(address_kludge_lines("", header), "\x01INTL 2:200/1 2:200/2\r");
  header.origin.point = 5;
  EXPECT_EQ(address_kludge_lines("", header), "\x01INTL 2:200/1 2:200/2\r\x01" "FMPT 5\r");
  header.destination.point = 6;
  // The pieces go to the callback, and the return value is their total length, the same as that of
  // the joined string.
  size_t total = write_address_kludges("", [](std::string_view) {}, header);
  EXPECT_EQ(total, address_kludge_lines("", header).size());
  // Lines the control information already holds are not emitted again.
  EXPECT_EQ(address_kludge_lines("\x01intl 2:200/1 2:200/2\x01" "FMPT 5", header), "\x01TOPT 6\r");
  // A header without addresses needs no lines, so the callback must not run at all.
  MessageHeader plain;
  EXPECT_EQ(write_address_kludges("", [](std::string_view) { FAIL(); }, plain), 0u);
}

TEST_F(ControlInfo, ZonesEqualToTheDefaultZoneNeedNoIntl) {
  init_message_base(MsgBaseParams{0, 2, 0});
  MessageHeader header;
  header.destination = {2, 200, 1, 0};
  header.origin = {2, 200, 2, 0};
  EXPECT_EQ(address_kludge_lines("", header), "");
  // One zone that differs from the default is enough, and INTL then gives both zones.
  header.origin.zone = 3;
  EXPECT_EQ(address_kludge_lines("", header), "\x01INTL 2:200/1 3:200/2\r");
}

// Each byte below 0x20 becomes one space, so the length stays the same. Bytes from 0x7F up are
// left alone, since those from 0x80 are letters in many character sets.
TEST_F(ControlInfo, StripControlChars) {
  std::string text = "a\x01" "b\tc\x1F\x7F\x80\xFF";
  EXPECT_EQ(strip_control_chars(text), "a b c \x7F\x80\xFF");
}

}  // namespace
}  // namespace tavo
