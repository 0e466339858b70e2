// The JAM store through the message base interface: new bases, copies
// written as the transfer writes them and read back, numbering, deleted
// messages, letter case of file names, taking a copy back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "jam/jam_fixture.h"
#include "jam/jam_records.h"
#include "jam/jam_store.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

using namespace jam_test;
using namespace std::string_literals;

// Shared ground for the tests below: each test gets its own temporary directory and a freshly
// initialised message base layer. Handles from open_jam are not closed by the fixture, so a test
// closes its messages first and then its area.
class JamStore : public ::testing::Test {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{0, 2, 0}); }
  // Gives the path without an extension, as open_jam takes it; the tests append .jhr, .jdt, .jdx
  // or .jlr themselves. The default name "area" is in lower case, which the letter case test
  // relies on.
  std::string base(const std::string& name = "area") const { return dir.path() + "/" + name; }
  TempDir dir;
};

TEST_F(JamStore, ANewBaseHasAllFourFiles) {
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 0u);
  EXPECT_EQ(area->high_number, 0u);
  EXPECT_EQ(area->ops.close_area(area), 0);
  // Read only after close_area, so that the bytes are those a finished creation leaves on disk.
  const std::string header = file_bytes(base() + ".jhr");
  ASSERT_EQ(header.size(), 1024u);
  // The s suffix keeps the NUL in the literal. Without it the expected string would be three bytes
  // long and never match the four byte signature.
  EXPECT_EQ(header.substr(0, 4), "JAM\0"s);
  EXPECT_NE(u32_at(header, 4), 0u);      // DateCreated
  EXPECT_EQ(u32_at(header, 20), 1u);     // BaseMsgNum
  // PasswordCRC at offset 16: all ones stands for a base without a password.
  EXPECT_EQ(u32_at(header, 16), 0xFFFFFFFFu);
  for (const char* extension : {".jdt", ".jdx", ".jlr"}) EXPECT_EQ(file_bytes(base() + extension), "") << extension;
  // This is the name the header bears while a creation is under way, so it must be gone once the
  // base is complete.
  EXPECT_FALSE(std::filesystem::exists(base() + ".jhr.new"));
  EXPECT_EQ(check_jam_base(base()), "");
  EXPECT_EQ(jam_area_exists(base()), 1);
  EXPECT_EQ(jam_area_exists(base("other")), 0);
}

TEST_F(JamStore, OpeningAMissingBaseFails) {
  // Cleared first, so that the code checked below can only come from this open.
  last_msg_error = ERR_NONE;
  EXPECT_EQ(open_jam(base()), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  // A refused open must not leave part of a base behind either.
  EXPECT_FALSE(std::filesystem::exists(base() + ".jdt"));
}

TEST_F(JamStore, FilesThatAreNoJamBaseAreRefused) {
  // The size is that of a real base header and only the content is wrong, so the refusal has to
  // come from looking at the bytes. Create mode is used to show that it does not turn a bad header
  // into a new base.
  test::write_file(base() + ".jhr", std::string(1024, 'x'));
  test::write_file(base() + ".jdt", "");
  test::write_file(base() + ".jdx", "");
  EXPECT_EQ(open_jam(base(), AREA_OPEN_CREATE_IF_MISSING), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  // The foreign file must come through the refusal byte for byte.
  EXPECT_EQ(file_bytes(base() + ".jhr"), std::string(1024, 'x'));
}

// A copy as the transfer writes it: header, control lines and the note
// first, then the text in pieces, the last ending in the closing NUL.
TEST_F(JamStore, ACopyIsReadBackAsItWasWritten) {
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  // ATTR_SCANNED is passed in although it is not expected back: the attributes read below hold
  // only the other three.
  MessageHeader header = make_header("Joe Sender", "Sysop Name", "Long one",
                                     ATTR_PRIVATE | ATTR_SENT | ATTR_LOCAL | ATTR_SCANNED);
  header.origin = NetAddress{2, 280, 1, 7};
  // The literal is split before CHRS because a hex escape takes every hex digit that follows, and
  // C is one. The TOPT line is expected to vanish from the control text, as point 9 is already
  // part of the destination 2:280/2.9.
  const std::string control = "\x01MSGID: 2:280/1.7 12345678\x01PID: Editor 1\x01" "CHRS: CP437 2\x01TOPT 9";
  const std::string note = "--> Note: Copied from AREA\r\r";
  // Grown past 70000 bytes so that lengths do not fit in 16 bits and the text needs several
  // writes.
  std::string body;
  while (body.size() < 70000) body += "A line of the long text, " + std::to_string(body.size()) + "\r";
  const std::string trailer = "SEEN-BY: 280/1 2 3\rSEEN-BY: 281/1\r\x01PATH: 280/1\r";
  // The NUL ends the message as transferred. It needs the s suffix, since appending a plain "\0"
  // would add nothing.
  const std::string all = body + trailer + "\0"s;
  std::vector<std::string> pieces;
  // A little over 70000 bytes gives three pieces, starting at 0, 32000 and 64000; substr cuts the
  // last one to what is left. The trailer and the NUL therefore arrive in the last piece.
  for (size_t at = 0; at < all.size(); at += 32000) pieces.push_back(all.substr(at, 32000));
  ASSERT_EQ(add_message(area, header, control, note, pieces), 0);
  EXPECT_EQ(area->high_number, 1u);

  ReadBack back = read_back(area, 1);
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.header.from_name, "Joe Sender");
  EXPECT_EQ(back.header.to_name, "Sysop Name");
  EXPECT_EQ(back.header.subject, "Long one");
  EXPECT_EQ(back.header.origin, (NetAddress{2, 280, 1, 7}));
  EXPECT_EQ(back.header.destination, (NetAddress{2, 280, 2, 9}));
  EXPECT_EQ(back.header.fts_date, "01 Jan 99  12:00:07");
  EXPECT_EQ(back.header.attributes, ATTR_PRIVATE | ATTR_SENT | ATTR_LOCAL);
  EXPECT_EQ(back.control, "\x01MSGID: 2:280/1.7 12345678\x01PID: Editor 1\x01" "CHRS: CP437 2");
  // The trailing lines come back in their place behind the body although the text file does not
  // hold them: reading puts them together again from the subfields. The closing NUL is not
  // returned.
  EXPECT_EQ(back.text, note + body + trailer);
  EXPECT_EQ(area->ops.close_area(area), 0);

  // On disk: the text without its trailing lines and NUL, the lines in subfields.
  EXPECT_EQ(check_jam_base(base()), "");
  EXPECT_EQ(file_bytes(base() + ".jdt"), note + body);
  const std::string headers = file_bytes(base() + ".jhr");
  EXPECT_EQ(u32_at(headers, 12), 1u);                       // ActiveMsgs
  EXPECT_EQ(u32_at(headers, 8), 1u);                        // ModCounter
  // The first message header follows the 1024 byte base header directly, so its fields lie at 1024
  // plus their own offset. The CRC covers the value alone, without the "MSGID: " in front.
  EXPECT_EQ(u32_at(headers, 1024 + 16), jam_crc("2:280/1.7 12345678"));  // MSGIDcrc
  EXPECT_EQ(u32_at(headers, 1024 + 20), 0xFFFFFFFFu);       // REPLYcrc of no REPLY
  EXPECT_EQ(u32_at(headers, 1024 + 36), 915192007u);        // DateWritten 1999-01-01 12:00:07
  EXPECT_EQ(u32_at(headers, 1024 + 48), 1u);                // MessageNumber
  // The store adds TYPELOCAL by itself, and ATTR_SCANNED leaves no bit behind.
  EXPECT_EQ(u32_at(headers, 1024 + 52), jam_attr::PRIVATE | jam_attr::SENT | jam_attr::LOCAL | jam_attr::TYPELOCAL);
  EXPECT_EQ(u32_at(headers, 1024 + 64), note.size() + body.size());
  // The index holds the CRC of the recipient's name in lower case: "Sysop Name" is hashed as
  // "sysop name". That is what lets a search by name ignore case.
  EXPECT_EQ(u32_at(file_bytes(base() + ".jdx"), 0), jam_crc("sysop name"));
  EXPECT_EQ(headers.find("TOPT"), std::string::npos);
  // A subfield's type says which line it is, so only the value is stored. The prefix must be
  // absent while "280/1 2 3" is found.
  EXPECT_EQ(headers.find("SEEN-BY"), std::string::npos);
  EXPECT_NE(headers.find("280/1 2 3"), std::string::npos);
}

// A message's number is the base number plus its place in the index. With base 500 the two
// messages are 500 and 501, the new one becomes 502, and 499 lies before the first record.
TEST_F(JamStore, NewMessagesAreNumberedFromTheBaseNumber) {
  RawJam raw;
  raw.base_msg_num = 500;
  raw.messages = {raw_message("A", "B", "one"), raw_message("A", "B", "two")};
  raw.write(base());
  AreaHandle* area = open_jam(base());
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->high_number, 501u);
  ASSERT_EQ(add_message(area, make_header("Me", "You", "three"), "", "text\r"), 0);
  EXPECT_EQ(area->high_number, 502u);
  EXPECT_EQ(read_back(area, 502).header.subject, "three");
  EXPECT_EQ(read_back(area, 500).text, "text of one\r");
  EXPECT_FALSE(read_back(area, 499).opened);
  // The store has no separate unique ids: a number is its own uid.
  EXPECT_EQ(area->ops.number_to_uid(area, 501), 501u);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_jam_base(base()), "");
}

TEST_F(JamStore, DeletedMessagesDoNotExist) {
  RawJam raw;
  // Five equal records, numbered 1 to 5. The changes below spoil 2, 3 and 4, each in a different
  // way, and all three must look the same to a caller: no such message.
  raw.messages.resize(5, raw_message("A", "B", "x"));
  raw.messages[1].attribute |= jam_attr::DELETED;
  // Number 3 has an index record with all ones in both fields, which points at no header at all.
  raw.messages[2].header_offset = 0xFFFFFFFF;
  raw.messages[2].to_crc = 0xFFFFFFFF;
  // Number 4 is reached through a normal index record, but its header lacks the signature.
  raw.messages[3].signature = false;
  raw.write(base());
  AreaHandle* area = open_jam(base());
  ASSERT_NE(area, nullptr);
  for (uint32_t number : {2u, 3u, 4u}) {
    last_msg_error = ERR_NONE;
    EXPECT_FALSE(read_back(area, number).opened) << number;
    EXPECT_EQ(last_msg_error, ERR_NO_ENTRY) << number;
    EXPECT_EQ(area->ops.uid_to_number(area, number, UID_EXACT), 0u) << number;
  }
  // The search steps over the unusable 3 and 4 as well, so the next usable number from 2 is 5;
  // going back from 4 it is 1. Past the end the answer is 0.
  EXPECT_EQ(area->ops.uid_to_number(area, 2, UID_NEXT), 5u);
  EXPECT_EQ(area->ops.uid_to_number(area, 4, UID_PREVIOUS), 1u);
  EXPECT_EQ(area->ops.uid_to_number(area, 6, UID_NEXT), 0u);
  std::vector<uint32_t> walked;
  // Zero places the walk before the first message, so that MSG_NEXT starts at 1.
  area->current_number = 0;
  while (MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, MSG_NEXT)) {
    walked.push_back(area->current_number);
    area->ops.close_message(message);
    // Ends the loop if MSG_NEXT should ever stop advancing, so that the test fails instead of
    // hanging.
    if (walked.size() > 10) break;
  }
  EXPECT_EQ(walked, (std::vector<uint32_t>{1, 5}));
  // The failed MSG_NEXT must have left the position at 5. Had it moved past the end, going back
  // would give 5 again and not 1.
  MessageHandle* previous = area->ops.open_message(area, MSG_OPEN_READ, MSG_PREVIOUS);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(area->current_number, 1u);
  area->ops.close_message(previous);
  EXPECT_EQ(area->ops.close_area(area), 0);
}

TEST_F(JamStore, FilesAreFoundWhateverTheirLetterCase) {
  RawJam raw;
  raw.messages = {raw_message("A", "Sysop", "x")};
  raw.write(base("AREA"));
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    std::string upper = extension;
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::rename(base("AREA") + extension, base("AREA") + upper);
  }
  EXPECT_EQ(jam_area_exists(base()), 1);
  // The files are now AREA.JHR and so on, while "area" is asked for. Create mode makes this the
  // harder case, since a lookup that missed them would make a new base.
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(read_back(area, 1).header.to_name, "Sysop");
  ASSERT_EQ(add_message(area, make_header("Me", "You", "two"), "", "text\r"), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_FALSE(std::filesystem::exists(base() + ".jhr"));  // no second base beside it
  EXPECT_EQ(check_jam_base(base()), "");
  JamScanOutcome outcome;
  ASSERT_EQ(jam_scan_personal(base(), {"sysop"}, false, "", outcome), 0);
  // Only message 1 is addressed to Sysop, and it is found by the lower case name; message 2 goes
  // to You.
  EXPECT_EQ(outcome.found, (std::vector<uint32_t>{1}));
}

TEST_F(JamStore, ABaseWithoutItsLastreadFileGetsOneWhenOpenedForWriting) {
  RawJam raw;
  raw.write_lastread = false;
  raw.messages = {raw_message("A", "B", "x")};
  raw.write(base());
  AreaHandle* area = open_jam(base());
  ASSERT_NE(area, nullptr);
  area->ops.close_area(area);
  EXPECT_FALSE(std::filesystem::exists(base() + ".jlr"));  // read only: nothing made
  area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  area->ops.close_area(area);
  EXPECT_EQ(file_bytes(base() + ".jlr"), "");
  // The handle is assigned within the call because it is needed again for close_area below.
  EXPECT_EQ(read_back(area = open_jam(base()), 1).text, "text of x\r");
  area->ops.close_area(area);
}

TEST_F(JamStore, AnExistingBaseIsNeverMadeAnew) {
  RawJam raw;
  raw.messages = {raw_message("A", "B", "x")};
  raw.write(base());
  // Comparing the whole header file shows that opening and closing alone change no field in it,
  // counters included.
  const std::string before = file_bytes(base() + ".jhr");
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->high_number, 1u);
  area->ops.close_area(area);
  EXPECT_EQ(file_bytes(base() + ".jhr"), before);
}

TEST_F(JamStore, ANewBaseIsNeverMadeThroughADanglingLink) {
  const std::string outside = dir.path() + "/outside";
  // The link's target does not exist. Creating the index by following the link would make a file
  // outside the base's directory, so the open has to fail as a whole.
  std::filesystem::create_symlink(outside, base() + ".jdx");
  EXPECT_EQ(open_jam(base(), AREA_OPEN_CREATE_IF_MISSING), nullptr);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(base() + ".jhr"));
}

// What a creation cut off before the header file leaves is empty files:
// the next open makes the base. A file that holds something is kept.
TEST_F(JamStore, LeftoversOfACutOffCreation) {
  test::write_file(base() + ".jdt", "");
  test::write_file(base() + ".jdx", "");
  test::write_file(base() + ".jhr.new", "half");
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  area->ops.close_area(area);
  EXPECT_EQ(check_jam_base(base()), "");
  EXPECT_FALSE(std::filesystem::exists(base() + ".jhr.new"));

  // Here the text file holds data but has no header beside it. Making a base would take that data
  // over, so even create mode refuses and adds no header.
  test::write_file(base("kept") + ".jdt", "somebody's texts");
  EXPECT_EQ(open_jam(base("kept"), AREA_OPEN_CREATE_IF_MISSING), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(file_bytes(base("kept") + ".jdt"), "somebody's texts");
  EXPECT_FALSE(std::filesystem::exists(base("kept") + ".jhr"));
}

TEST_F(JamStore, ACopyTakenBackLeavesNothing) {
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(add_message(area, make_header("Me", "You", "kept"), "", "kept\r"), 0);
  // Taken with one message already stored, so that the comparison also shows that the earlier
  // message is untouched.
  const std::string headers = file_bytes(base() + ".jhr"), texts = file_bytes(base() + ".jdt"),
                    index = file_bytes(base() + ".jdx");
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  MessageHeader header = make_header("Me", "You", "taken back");
  // The text is announced as 100 bytes but only 6 and then 7 arrive, as in a transfer that stops
  // halfway. The second call appends and passes no header.
  ASSERT_EQ(area->ops.write_message(message, 0, &header, "first\r", 6, 100, 0, nullptr), 0);
  ASSERT_EQ(area->ops.write_message(message, 1, nullptr, "second\r", 7, 100, 0, nullptr), 0);
  EXPECT_EQ(area->ops.discard_message(message), 0);
  EXPECT_EQ(file_bytes(base() + ".jhr"), headers);
  EXPECT_EQ(file_bytes(base() + ".jdt"), texts);
  EXPECT_EQ(file_bytes(base() + ".jdx"), index);
  // The lock went with it: the next copy is written at once.
  ASSERT_EQ(add_message(area, make_header("Me", "You", "next"), "", "next\r"), 0);
  // The discarded message used up no number: the next one is 2, right behind the kept one.
  EXPECT_EQ(read_back(area, 2).header.subject, "next");
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_jam_base(base()), "");
}

TEST_F(JamStore, AMessageIsVisibleOnlyOnceClosed) {
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  MessageHeader header = make_header("Me", "Sysop", "pending");
  ASSERT_EQ(area->ops.write_message(message, 0, &header, "text\r", 5, 5, 0, nullptr), 0);
  // The scan goes by path and not through the open handle, so it sees what is on disk. All 5
  // announced bytes are written by now, yet the base still counts as empty until close_message.
  JamScanOutcome outcome;
  ASSERT_EQ(jam_scan_personal(base(), {"Sysop"}, false, "", outcome), 0);
  EXPECT_TRUE(outcome.empty);
  EXPECT_EQ(area->ops.close_message(message), 0);
  ASSERT_EQ(jam_scan_personal(base(), {"Sysop"}, false, "", outcome), 0);
  EXPECT_EQ(outcome.found, (std::vector<uint32_t>{1}));
  area->ops.close_area(area);
}

TEST_F(JamStore, CloseWithMessagesOpenFails) {
  AreaHandle* area = open_jam(base(), AREA_OPEN_CREATE_IF_MISSING);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  EXPECT_EQ(area->ops.close_area(area), -1);
  EXPECT_EQ(last_msg_error, ERR_MESSAGES_OPEN);
  // A new message is asked for with number 0, as in the tests above; asking for number 3 in this
  // empty base is refused as a bad argument.
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_CREATE, 3), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_ARGUMENT);
  area->ops.close_message(message);
  // The failed close left the handle valid, so closing again after the message works.
  EXPECT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo
