// The *.MSG store's messages: writing and reading back byte for byte,
// control information and addressing lines, header rewrites, long texts,
// short and truncated files, and failing writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "msg_store_fixture.h"
#include "msgbase/dates.h"
#include "platform/fault_hooks.h"
#include "platform/filesystem.h"

namespace tavo::test {
namespace {

using namespace std::string_literals;
using MessageTest = MsgStoreTest;

// Addresses with four parts each, so that writing them needs control lines for the parts the fixed
// header doesn't take. The packed stamp counts years from 1980 and seconds in twos: 44 is 2024,
// month 1, day 15, and 10:30 with 7 for 14 seconds. fts_date spells the same moment, so tests can
// compare the text and the stamp without a rounding difference.
MessageHeader addressed_header() {
  MessageHeader header;
  header.attributes = ATTR_PRIVATE | ATTR_LOCAL;
  header.from_name = "Anna Sender";
  header.to_name = "Bert Sysop";
  header.subject = "Points and zones";
  header.origin = {3, 300, 30, 4};
  header.destination = {2, 200, 20, 5};
  header.date_written = PackedDateTime{static_cast<uint16_t>((44 << 9) | (1 << 5) | 15),
                                       static_cast<uint16_t>((10 << 11) | (30 << 5) | 7)};
  header.date_arrived = header.date_written;
  header.reply_to = 17;
  header.replies[0] = 19;
  header.fts_date = "15 Jan 24  10:30:14";
  return header;
}

// A stored netmail from 3:300/30 to 2:200/20 (nets and nodes only) with `body`.
StoredMessage stored_netmail(const std::string& body) {
  // The zones 3 and 2 appear nowhere in these fields. A test sees them only if `body` carries an
  // INTL line, and points only if it carries FMPT or TOPT.
  StoredMessage stored = plain_message(body);
  stored.orig_net = 300;
  stored.orig_node = 30;
  stored.dest_net = 200;
  stored.dest_node = 20;
  return stored;
}

// Writes the message in two pieces and compares the whole file with one built independently by
// StoredMessage, then reads it back. Comparing both ways matters: a mistake made alike in writing
// and reading would cancel out in the read alone.
TEST_F(MessageTest, RoundTripFieldForFieldAndByteForByte) {
  AreaHandle* area = open();
  const MessageHeader header = addressed_header();
  // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
  // and the A of AREA is one. MSGID needs no split, since M is no hex digit.
  const std::string control = "\x01" "AREA:LOCAL.TEST\x01MSGID: 3:300/30.4 0badcafe";
  const std::string first = "Hello Bert,\r\rthe first piece.\r";
  // The s suffix keeps the closing NUL as part of the string; a plain literal converted to
  // std::string would end before it and the file would be a byte shorter.
  const std::string rest = "And the rest.\r\0"s;
  ASSERT_EQ(write_new(area, header, control, first, rest), 1u);

  StoredMessage expected;
  expected.from = "Anna Sender";
  expected.to = "Bert Sysop";
  expected.subject = "Points and zones";
  expected.date = "15 Jan 24  10:30:14";
  expected.times_read = 4;
  expected.cost = static_cast<uint16_t>(~4);
  expected.orig_net = 300;
  expected.orig_node = 30;
  expected.dest_net = 200;
  expected.dest_node = 20;
  // The stored stamps are the packed words of the header unchanged, the same pair for written and
  // arrived because addressed_header copies one to the other.
  expected.written_date = expected.arrived_date = header.date_written.date;
  expected.written_time = expected.arrived_time = header.date_written.time;
  expected.reply_to = 17;
  expected.attribute = 0x101;
  expected.next_reply = 19;
  // The order on disk: the INTL, FMPT and TOPT lines made from the addresses, then the caller's
  // control information, then the text. INTL names the destination before the origin. The AREA
  // line loses its \x01, and each control line gains a closing CR that the control string didn't
  // have.
  expected.body = "\x01INTL 2:200/20 3:300/30\r\x01" "FMPT 4\r\x01TOPT 5\r" "AREA:LOCAL.TEST\r" +
                  "\x01MSGID: 3:300/30.4 0badcafe\r"s + first + rest;
  EXPECT_EQ(bytes_of("1.msg"), expected.bytes());

  ReadBack back = read_whole(area, 1);
  EXPECT_EQ(back.text, first + rest);
  // The control string comes back exactly as given: the three addressing lines are taken out into
  // the header's addresses, AREA has its \x01 again and the CRs are gone.
  EXPECT_EQ(back.control, control);
  EXPECT_EQ(back.header.attributes, header.attributes);
  EXPECT_EQ(back.header.from_name, header.from_name);
  EXPECT_EQ(back.header.to_name, header.to_name);
  EXPECT_EQ(back.header.subject, header.subject);
  EXPECT_EQ(back.header.origin, header.origin);
  EXPECT_EQ(back.header.destination, header.destination);
  EXPECT_EQ(back.header.date_written, header.date_written);
  EXPECT_EQ(back.header.date_arrived, header.date_arrived);
  EXPECT_EQ(back.header.reply_to, header.reply_to);
  EXPECT_EQ(back.header.replies, header.replies);
  EXPECT_EQ(back.header.fts_date, header.fts_date);
  EXPECT_EQ(back.header.utc_offset, 0);
  area->ops.close_area(area);
}

// Kept outside the test because count_write takes no arguments and has no other way to report.
// Each step sets it back to 0 before it writes.
int writes_seen = 0;
void count_write() { ++writes_seen; }

// Counts the writes reaching write_hook for each call, so that joining adjacent pieces into one
// write can't be lost unnoticed. The steps build on one another through the same open message and
// must run in this order.
TEST_F(MessageTest, PiecesThatFollowOneAnotherAreWrittenTogether) {
  AreaHandle* area = open();
  const MessageHeader header = addressed_header();
  const std::string control = "\x01MSGID: 3:300/30.4 0badcafe";
  const std::string first = "First piece.\r";
  const std::string rest = "Rest.\r\0"s;
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  struct Step {
    const char* what;
    // The lambdas hold references to the message and strings of this test, so they may run only
    // while the message is open.
    std::function<int16_t()> write;
    int writes;
  } steps[] = {
      {"header, addressing lines, control information and text",
       [&] {
         // The total text length is given as 0 although another piece follows, so this test also
         // covers a caller that doesn't announce the full size. The control length counts the
         // closing NUL, hence the + 1.
         return area->ops.write_message(message, 0, &header, first.data(), static_cast<uint32_t>(first.size()), 0,
                                        static_cast<uint32_t>(control.size() + 1), control.c_str());
       },
       1},
      {"appended text",
       [&] { return area->ops.write_message(message, 1, nullptr, rest.data(), static_cast<uint32_t>(rest.size()), 0, 0, nullptr); },
       1},
      {"header again, away from the control information",
       [&] { return area->ops.write_message(message, 0, &header, nullptr, 0, 0, static_cast<uint32_t>(control.size() + 1), control.c_str()); },
       2},
  };
  // Set after open_message and cleared before close_message, so only the writes made by the steps
  // are counted.
  write_hook = count_write;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    writes_seen = 0;
    // EXPECT rather than ASSERT: a failed ASSERT would leave the test at once, with the hook still
    // set for the tests that run after it.
    EXPECT_EQ(step.write(), 0);
    EXPECT_EQ(writes_seen, step.writes);
  }
  write_hook = nullptr;
  area->ops.close_message(message);
  // The fixed header takes 190 bytes, so the body starts at offset 190. The control lines must
  // stand there once, although the first and the last step both passed them.
  const std::string body = bytes_of("1.msg").substr(190);
  EXPECT_EQ(body, "\x01INTL 2:200/20 3:300/30\r\x01" "FMPT 4\r\x01TOPT 5\r" + control + "\r" + first + rest);
  area->ops.close_area(area);
}

// With zones and points all 0 the net and node numbers in the fixed header say everything, so no
// INTL, FMPT or TOPT line may appear and the text follows the header directly.
TEST_F(MessageTest, PlainHeaderHasNoAddressingLines) {
  AreaHandle* area = open();
  MessageHeader header;
  header.destination = {0, 200, 1, 0};
  header.origin = {0, 200, 2, 0};
  ASSERT_EQ(write_new(area, header, "", "Text\0"s), 1u);
  // The date field is 20 bytes from offset 144: 19 characters of text and a NUL.
  const std::string bytes = bytes_of("1.msg");
  EXPECT_EQ(bytes.substr(190), "Text\0"s);
  // An empty date text is written as the text of the written stamp.
  EXPECT_EQ(bytes.substr(144, 20), "01 Jan 80  00:00:00\0"s);
  area->ops.close_area(area);
}

// The second read must give the same addresses even though the first has already used the handle.
// Later calls on that handle then fetch the control lines and the text.
TEST_F(MessageTest, HeaderOnlyReadTakesAddressesFromTheLinesAndAgainOnASecondRead) {
  StoredMessage stored = stored_netmail("\x01INTL 2:200/20 3:300/30\r\x01" "FMPT 4\r\x01TOPT 5\r\x01PID: x\rBody\0"s);
  put("1.msg", stored);
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  MessageHeader header;
  EXPECT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(header.origin, (NetAddress{3, 300, 30, 4}));
  EXPECT_EQ(header.destination, (NetAddress{2, 200, 20, 5}));
  MessageHeader again;
  EXPECT_EQ(area->ops.read_message(message, &again, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(again.origin, header.origin);
  EXPECT_EQ(again.destination, header.destination);
  // The lines count without their CRs: INTL 23 bytes, FMPT, TOPT and PID 7 each, 44 together, and
  // 1 for the closing NUL. After a header-only read this length can thus be larger than what a
  // read delivers.
  EXPECT_EQ(area->ops.control_length(message), 44u + 1u);  // before the addressing lines came out
  char control[64];
  EXPECT_EQ(area->ops.read_message(message, nullptr, 0, 0, nullptr, sizeof control, control), 0);
  // Reading the control information leaves only PID, as the three addressing lines now live in the
  // header's addresses.
  EXPECT_STREQ(control, "\x01PID: x");
  EXPECT_EQ(area->ops.text_length(message), 5u);
  area->ops.close_message(message);
  area->ops.close_area(area);
}

// A header-only read leaves the control lines unsplit where the first
// bytes of the body show they hold no addressing lines; wherever those
// lines stand, it gives the addresses a whole read gives, and the handle
// still serves the text and the control lines afterwards.
TEST_F(MessageTest, HeaderOnlyReadGivesTheAddressesOfAWholeRead) {
  // One line of 608 bytes, so the FMPT line put behind it starts past the first 512 bytes of the
  // body and can't be found by looking at those alone.
  const std::string long_lines = "\x01" "PATHS " + std::string(600, 'p') + "\r";
  const std::string text(2000, 't');
  const std::string bodies[] = {
      "\x01PID: x\rBody\r\0"s,                                         // no addressing lines
      "\x01PID: x\r" + text + "\r\0"s,                                  // nor in a long message
      long_lines + "\x01" "FMPT 4\r" + text + "\0"s,                    // behind the first 512 bytes
      "\x01PID: x\n\x01" + std::string(600, 'q') + "\n\x01TOPT 5\n" + text,  // lines ended by LF
      "AREA:TEST\r\x01" "FMPT 4\r\x01TOPT 5\rText\r\0"s,              // behind an AREA line
      "Text\r\x01" "FMPT 9\rmore text\r" + text,                      // in the text: no address
      "\x01INTL 2:200/20 3:300/30\rBody\0"s,
  };
  AreaHandle* area = open();
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    put("1.msg", stored_netmail(body));
    ASSERT_EQ(area->ops.lock_area(area), 0);  // lists the directory again
    // The whole read is the yardstick. It uses a handle of its own, which is closed again, so the
    // header-only read below starts on one that has split nothing yet.
    const ReadBack whole = read_whole(area, 1);
    ASSERT_GE(whole.result, 0);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
    ASSERT_NE(message, nullptr);
    MessageHeader header;
    EXPECT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(header.origin, whole.header.origin);
    EXPECT_EQ(header.destination, whole.header.destination);
    EXPECT_EQ(area->ops.text_length(message), whole.text.size());
    std::vector<char> control(area->ops.control_length(message) + 1);
    EXPECT_EQ(area->ops.read_message(message, nullptr, 0, 0, nullptr, static_cast<uint32_t>(control.size()),
                                     control.data()),
              0);
    // Built from a C string, so the comparison stops at the NUL and ignores the spare room that a
    // length taken before the split may leave in the buffer.
    EXPECT_EQ(std::string(control.data()), whole.control);
    area->ops.close_message(message);
    area->ops.unlock_area(area);
  }
  area->ops.close_area(area);
}

// Looks into the store's own message data, because a read that asks for nothing has no output to
// check. The skip is 8: seven bytes of PID line and its CR, the distance from the start of the
// body to the text.
TEST_F(MessageTest, ReadingNothingStillSplitsTheControlInformation) {
  put("1.msg", plain_message("\x01PID: x\rBody\0"s));
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  EXPECT_EQ(area->ops.read_message(message, nullptr, 0, 0, nullptr, 0, nullptr), 0);
  const MsgMessageData& data = msg_message_data(message);
  EXPECT_EQ(current_control(data), "\x01PID: x");
  EXPECT_EQ(data.control_skip, 8u);
  area->ops.close_message(message);
  area->ops.close_area(area);
}

// The file's text is 11 bytes, ten digits and a NUL, behind a control line of 8. Offset 3 must
// therefore give "3456" and not bytes of the PID line.
TEST_F(MessageTest, TextOffsetsCountFromTheEndOfTheControlLines) {
  put("1.msg", plain_message("\x01PID: x\r0123456789\0"s));
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  char text[4];
  EXPECT_EQ(area->ops.read_message(message, nullptr, 3, 4, text, 0, nullptr), 4);
  EXPECT_EQ(std::string(text, 4), "3456");
  // Offset 3 plus the 4 bytes read. The position counts in the text too, without the control line.
  EXPECT_EQ(area->ops.get_position(message), 7u);
  EXPECT_EQ(area->ops.set_position(message, 2), 0);
  EXPECT_EQ(area->ops.get_position(message), 2u);
  // A request beyond the file's end delivers what there is.
  char tail[100];
  // From offset 8 only 3 of the 100 bytes asked for exist: '8', '9' and the NUL. An offset past
  // the end, such as 500, gives 0 and not an error.
  EXPECT_EQ(area->ops.read_message(message, nullptr, 8, sizeof tail, tail, 0, nullptr), 3);
  EXPECT_EQ(std::string(tail, 3), "89\0"s);
  EXPECT_EQ(area->ops.read_message(message, nullptr, 500, sizeof tail, tail, 0, nullptr), 0);
  area->ops.close_message(message);
  area->ops.close_area(area);
}

TEST_F(MessageTest, ControlLinesLongerThanTheFirstReadAreSplitWhole) {
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += "\x01" "Via 2:200/1 @20240115.100000 long routing line " + std::to_string(i) + "\r";
  // Guards the test's premise: the 80 lines come to 4070 bytes. Shortened below this limit they
  // would no longer test what the name says.
  ASSERT_GT(lines.size(), 2048u);
  put("1.msg", plain_message(lines + "Body\0"s));
  AreaHandle* area = open();
  ReadBack back = read_whole(area, 1);
  EXPECT_EQ(back.text, "Body\0"s);
  EXPECT_EQ(std::count(back.control.begin(), back.control.end(), '\x01'), 80);
  area->ops.close_area(area);
}

TEST_F(MessageTest, HeaderReadFirstSplitsControlLinesOfEveryLength) {
  // The header read takes the first bytes of the body with it; control
  // lines that end in them, beyond them or exactly at their end, and bodies
  // shorter than, as long as and longer than them, split as when read alone.
  auto lines_of = [](size_t size) {  // lines of 62 bytes, the last one shorter
    // Full lines are added only while at least 3 bytes would remain, enough for a last line of
    // \x01, one letter and CR. For 512 this gives eight lines of 62, 496 bytes, and a last one of
    // 16. A size of 0 gives no lines.
    std::string lines;
    while (size >= lines.size() + 62 + 3) lines += "\x01" + std::string(60, 'v') + "\r";
    if (size > lines.size()) lines += "\x01" + std::string(size - lines.size() - 2, 'v') + "\r";
    return lines;
  };
  struct Case {
    const char* name;
    size_t control_bytes;  // lines of about this many bytes, each ending in CR
    std::string text;
  } cases[] = {
      {"empty body", 0, ""},
      {"text only", 0, "Body\0"s},
      {"lines end early", 100, "Body\0"s},
      {"lines end just inside the first read", 508, "Body\0"s},
      {"lines fill the first read exactly, nothing after", 512, ""},
      {"lines fill the first read exactly, text after", 512, "Body\0"s},
      {"lines go beyond the first read", 700, "Body\0"s},
      {"body of 512 bytes without lines", 0, std::string(511, 't') + "\0"s},
      {"body of 513 bytes without lines", 0, std::string(512, 't') + "\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lines = lines_of(c.control_bytes);
    // The sizes around 512 are the point of the table, so a builder that misses them stops the
    // test here.
    ASSERT_EQ(lines.size(), c.control_bytes);
    put("1.msg", plain_message(lines + c.text));
    // Opened anew for each case, so nothing remembered from the previous file of the same name can
    // carry over.
    AreaHandle* area = open();
    ASSERT_NE(area, nullptr);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
    ASSERT_NE(message, nullptr);
    MessageHeader header;
    EXPECT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
    const size_t line_count = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\r'));
    const uint32_t control_size = area->ops.control_length(message);
    // Each line loses its CR and one NUL is added: 512 bytes in 9 lines give 504. Without control
    // lines just the NUL is left, 1.
    EXPECT_EQ(control_size, c.control_bytes == 0 ? 1u : c.control_bytes - line_count + 1);
    EXPECT_EQ(area->ops.text_length(message), c.text.size());
    std::vector<char> control(control_size + 1, '\x7F');
    // One byte more than the text, so the request runs past its end and the result must still be
    // the exact length; it also keeps the buffer from being empty when the text is.
    std::vector<char> text(c.text.size() + 1, '\x7F');
    const int32_t got = area->ops.read_message(message, nullptr, 0, static_cast<uint32_t>(text.size()), text.data(),
                                               control_size, control.data());
    // A failed read returns -1, which cast to size_t would be a huge length. Raised to 0 it shows
    // up as a plain mismatch.
    EXPECT_EQ(std::string(text.data(), static_cast<size_t>(std::max(got, 0))), c.text);
    EXPECT_EQ(std::count(control.data(), control.data() + control_size, '\x01'), static_cast<long>(line_count));
    area->ops.close_message(message);
    area->ops.close_area(area);
  }
}

// Follows a reader that marks a message as received: read it whole, set one attribute, write the
// header back with no text and no control information. The header is written as a unit, so it has
// to be read first for its other fields to survive.
TEST_F(MessageTest, MarkingReceivedRewritesOnlyTheHeader) {
  StoredMessage stored = stored_netmail("\x01INTL 2:200/20 3:300/30\r\x01PID: x\rBody\0"s);
  put("1.msg", stored);
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1);
  MessageHeader header;
  char text[64];
  char control[64];
  ASSERT_EQ(area->ops.read_message(message, &header, 0, sizeof text, text, sizeof control, control), 5);
  header.attributes |= ATTR_RECEIVED;
  ASSERT_EQ(area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), 0);
  area->ops.close_message(message);
  const std::string bytes = bytes_of("1.msg");
  EXPECT_EQ(bytes.substr(190), stored.body);
  // Offset 186 holds the low byte of the attribute word, where received is bit 2.
  EXPECT_EQ(bytes[186], 0x04);
  area->ops.close_area(area);
}

// The new addresses would call for lines that the file has no room for ahead of its text. As no
// control information is passed, none may be put in, and the body must stay as it was. Nothing is
// read beforehand, so the write can't lean on an earlier split, and both modes that allow writing
// are tried.
TEST_F(MessageTest, RewritingTheHeaderWithoutReadingKeepsTheBody) {
  StoredMessage stored = plain_message("Body text that must stay\0"s);
  put("1.msg", stored);
  AreaHandle* area = open();
  for (uint16_t mode : {MSG_OPEN_READ_WRITE, MSG_OPEN_WRITE}) {
    MessageHandle* message = area->ops.open_message(area, mode, 1);
    ASSERT_NE(message, nullptr);
    MessageHeader header = addressed_header();  // needs INTL, FMPT and TOPT
    ASSERT_EQ(area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), 0);
    area->ops.close_message(message);
    EXPECT_EQ(bytes_of("1.msg").substr(190), stored.body);
  }
  area->ops.close_area(area);
}

// The stamp word 2 has month 0 and so is no date; the year has to come from the date text. The
// header written back then holds real stamps, and the second read must agree with the first.
TEST_F(MessageTest, DatesAfter1999SurviveAReadAndAHeaderRewrite) {
  StoredMessage stored = plain_message();
  stored.date = "15 Jan 24  10:00:00";
  // Zone and point words where the stamps would be.
  stored.written_date = 2;
  stored.written_time = 0;
  stored.arrived_date = 2;
  stored.arrived_time = 7;
  put("1.msg", stored);
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1);
  MessageHeader header;
  ASSERT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(packed_year(header.date_written), 2024u);
  EXPECT_EQ(packed_year(header.date_arrived), 2024u);
  ASSERT_EQ(area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), 0);
  area->ops.close_message(message);

  ReadBack back = read_whole(area, 1);
  EXPECT_EQ(back.header.date_written, header.date_written);
  EXPECT_EQ(packed_year(back.header.date_written), 2024u);
  EXPECT_EQ(packed_month(back.header.date_written), 1u);
  EXPECT_EQ(packed_day(back.header.date_written), 15u);
  EXPECT_EQ(back.header.fts_date, "15 Jan 24  10:00:00");
  EXPECT_EQ(format_fts_date(back.header.date_written), "15 Jan 24  10:00:00");
  area->ops.close_area(area);
}

TEST_F(MessageTest, TextsOver64KAreReadAndWrittenWhole) {
  // 100001 bytes with the NUL, more than a 16-bit length can express. A CR after every 60
  // characters gives the text lines of ordinary length.
  std::string text(100000, 'x');
  for (size_t i = 60; i < text.size(); i += 61) text[i] = '\r';
  text.push_back('\0');
  AreaHandle* area = open();
  ASSERT_EQ(write_new(area, MessageHeader{}, "\x01PID: big", text), 1u);
  ReadBack back = read_whole(area, 1);
  EXPECT_EQ(back.result, static_cast<int32_t>(text.size()));
  // Compared inside EXPECT_TRUE so that a failure doesn't print both texts of 100 KB.
  EXPECT_TRUE(back.text == text);

  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  std::string pieces;
  std::vector<char> piece(30000);
  // Reads on from the number of bytes collected so far until a read gives 0: three pieces of
  // 30000, one of 10001, then nothing. The limit of ten rounds ends the test if the 0 never comes.
  for (int guard = 0; guard < 10; ++guard) {
    int32_t got = area->ops.read_message(message, nullptr, static_cast<uint32_t>(pieces.size()),
                                         static_cast<uint32_t>(piece.size()), piece.data(), 0, nullptr);
    ASSERT_GE(got, 0);
    if (got == 0) break;
    pieces.append(piece.data(), static_cast<size_t>(got));
  }
  EXPECT_EQ(pieces.size(), text.size());
  EXPECT_TRUE(pieces == text);
  area->ops.close_message(message);
  area->ops.close_area(area);
}

TEST_F(MessageTest, ShortAndTruncatedFiles) {
  put("1.msg", plain_message());
  put("2.msg", plain_message(""));  // a header and nothing else
  AreaHandle* area = open();
  // Files of 0 to 189 bytes are no messages: listed (the directory read
  // does not measure files), they fail the read of their header.
  for (size_t size : {0, 1, 100, 189}) {
    // 189 is the edge case, one byte short of a full header.
    put("3.msg", std::string(size, 'x'));
    EXPECT_EQ(area->ops.lock_area(area), 0);
    EXPECT_EQ(numbers(area), (std::vector<uint32_t>{1, 2, 3})) << size;
    // Opening succeeds even for an empty file; the size matters only when the header is read.
    MessageHandle* short_file = area->ops.open_message(area, MSG_OPEN_READ, 3);
    ASSERT_NE(short_file, nullptr) << size;
    MessageHeader header;
    EXPECT_EQ(area->ops.read_message(short_file, &header, 0, 0, nullptr, 0, nullptr), -1) << size;
    EXPECT_EQ(last_msg_error, ERR_BAD_FILE) << size;
    area->ops.close_message(short_file);
  }
  ReadBack empty = read_whole(area, 2);
  // A message with just a header is valid: the read gives 0 bytes, not -1 as for the short files
  // above.
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.control, "");
  // Truncated by another program after the directory was read.
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  ::truncate(path("1.msg").c_str(), 120);
  MessageHeader header;
  // The handle was opened while the file was whole, so the check has to be made at the read and
  // not only at opening. Asking for text alone then gives 0 bytes, and the control length is 1 for
  // the NUL.
  EXPECT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  char text[16];
  EXPECT_EQ(area->ops.read_message(message, nullptr, 0, sizeof text, text, 0, nullptr), 0);
  EXPECT_EQ(area->ops.text_length(message), 0u);
  EXPECT_EQ(area->ops.control_length(message), 1u);
  area->ops.close_message(message);
  // Deleted by another program.
  ::unlink(path("2.msg").c_str());
  // Number 2 is still in the table read earlier, but its file is gone, so the open itself fails.
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ, 2), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  area->ops.close_area(area);
}

TEST_F(MessageTest, UnreadableMessageFile) {
  if (running_as_root()) {
    GTEST_SKIP() << "running as root, which file modes do not stop: no message file is "
                    "unreadable to it";
  }
  put("1.msg", plain_message());
  ::chmod(path("1.msg").c_str(), 0);
  // The area opens all the same. The failure comes with the message, and with the same error as
  // for a file that doesn't exist.
  AreaHandle* area = open();
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ, 1), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  area->ops.close_area(area);
}

TEST_F(MessageTest, NewFilesAreCreatedReadableByOthers) {
  // Sets a known mask, since the mode of a new file depends on it and the one inherited from the
  // shell may differ. It holds for the whole process, so the old one is put back.
  const mode_t old_mask = ::umask(022);
  AreaHandle* area = open();
  ASSERT_EQ(write_new(area, MessageHeader{}, "", "x"), 1u);
  area->ops.close_area(area);
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(path("1.msg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Lets a write fail the way a full disk does, by capping the file size.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write return an error instead, so it must be set before the cap.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old_;
    // Only the soft limit is lowered. An ordinary process can't raise its hard limit again, and
    // the destructor has to restore the old value.
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
  }
  // Undone in reverse: the limit goes back up first, so the signal can't strike between the two
  // calls.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
};

// Header and text need 4190 bytes, so a cap of 1000 cuts off the text; a cap of 100 cuts into the
// 190 bytes of the header. Both must be reported as a full disk and not as success with fewer
// bytes.
TEST_F(MessageTest, AShortWriteIsNoDiskSpace) {
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  const std::string text(4000, 'x');
  MessageHeader header;
  {
    // The braces end each cap before the next begins and before the message is closed, so closing
    // runs under the normal limit.
    FileSizeCap cap(1000);
    EXPECT_EQ(area->ops.write_message(message, 0, &header, text.data(), 4000, 4000, 0, nullptr), -1);
    EXPECT_EQ(last_msg_error, ERR_NO_DISK_SPACE);
  }
  {
    FileSizeCap cap(100);
    EXPECT_EQ(area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(last_msg_error, ERR_NO_DISK_SPACE);
  }
  area->ops.close_message(message);
  area->ops.close_area(area);
}

}  // namespace
}  // namespace tavo::test
