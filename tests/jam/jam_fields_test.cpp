// The subfields a message's header, control lines and trailing lines
// become, and back; the sorting of a text being written into stored text
// and trailing lines, whatever the pieces it comes in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jam/jam_fields.h"
#include "platform/coding.h"

using namespace std::string_literals;

namespace tavo {
namespace {

// Checks the translation between message text, control lines and the binary subfields of a JAM
// header, in both directions. The sorter tests feed a text in pieces and compare what reaches the
// sink with the trailing lines handed over at the end. The subfield tests build a byte buffer and
// either walk it back into id and data pairs or turn it into the view the interface uses. The date
// test converts between text, packed and stored forms, where the packed form loses the odd second.
// No files are involved.
struct Sorted {
  std::string text;
  std::string lines;
};

// Feeds the text piece by piece and then finishes, as finish alone decides what a still undecided
// tail is. The piece size must not be 0, or the loop would not advance; an empty text goes
// straight to finish.
Sorted sort_in_pieces(const std::string& text, size_t piece) {
  TrailingLines sorter;
  Sorted out;
  auto sink = [&](std::string_view bytes) {
    out.text.append(bytes);
    return true;
  };
  for (size_t at = 0; at < text.size(); at += piece) EXPECT_TRUE(sorter.feed(text.substr(at, piece), sink));
  EXPECT_TRUE(sorter.finish(sink, out.lines));
  return out;
}

TEST(JamTrailingLines, SortedAlikeWhateverThePieces) {
  struct Case {
    const char* name;
    std::string text, stored, lines;
  };
  const std::vector<Case> cases = {
      {"plain text", "Hello\rWorld\r", "Hello\rWorld\r", ""},
      {"no line end at the end", "Hello\rWorld", "Hello\rWorld", ""},
      {"seen-by and path", "Hi\r--- x\r * Origin: y\rSEEN-BY: 1/1 2\rSEEN-BY: 3/4\r\x01PATH: 1/1\r",
       "Hi\r--- x\r * Origin: y\r", "SEEN-BY: 1/1 2\rSEEN-BY: 3/4\r\x01PATH: 1/1\r"},
      {"via lines", "Hi\r\x01Via 2:1/1 @20240101\r", "Hi\r", "\x01Via 2:1/1 @20240101\r"},
      {"closing NUL", "Hi\r\0"s, "Hi\r", ""},
      {"closing NUL behind the lines", "Hi\rSEEN-BY: 1/1\r\0"s, "Hi\r", "SEEN-BY: 1/1\r"},
      {"NULs inside the text stay", "a\0b\r"s, "a\0b\r"s, ""},
      {"lines not at the end stay text", "Hi\rSEEN-BY: 1/1\rmore\r", "Hi\rSEEN-BY: 1/1\rmore\r", ""},
      {"a blank line behind them", "Hi\rSEEN-BY: 1/1\r\r", "Hi\rSEEN-BY: 1/1\r\r", ""},
      {"CR LF line ends", "Hi\r\nSEEN-BY: 1/1\r\n", "Hi\r\n", "SEEN-BY: 1/1\r\n"},
      {"last line without its end", "Hi\rSEEN-BY: 1/1", "Hi\r", "SEEN-BY: 1/1"},
      {"a look-alike", "SEEN-BX: 1\r", "SEEN-BX: 1\r", ""},
      {"text of trailing lines only", "SEEN-BY: 1/1\r", "", "SEEN-BY: 1/1\r"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    // Pieces of 1 split every prefix and every CR LF pair across calls. The last size passes the
    // whole text at once, and the + 1 keeps it above 0 for the empty case.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, c.text.size() + 1}) {
      const Sorted sorted = sort_in_pieces(c.text, piece);
      EXPECT_EQ(sorted.text, c.stored) << c.name << ", pieces of " << piece;
      EXPECT_EQ(sorted.lines, c.lines) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(JamTrailingLines, HoldsBackNoMoreThanItsLimit) {
  // A text made of SEEN-BY lines longer than the limit: what is held back
  // is bounded, and nothing is lost.
  std::string line = "SEEN-BY: " + std::string(70, '1') + "\r";
  // Each line is 9 + 70 + 1 = 80 bytes, so the pieces of 1000 below regularly end in the middle of
  // a line.
  std::string text;
  while (text.size() < 3 * TrailingLines::HOLD_LIMIT) text += line;
  TrailingLines sorter;
  std::string stored, lines;
  size_t most_held = 0, fed = 0;
  auto sink = [&](std::string_view bytes) {
    stored.append(bytes);
    return true;
  };
  for (size_t at = 0; at < text.size(); at += 1000) {
    std::string_view piece = std::string_view(text).substr(at, 1000);
    ASSERT_TRUE(sorter.feed(piece, sink));
    fed += piece.size();
    // Bytes fed but not yet passed to the sink are the ones the sorter is holding.
    most_held = std::max(most_held, fed - stored.size());
  }
  ASSERT_TRUE(sorter.finish(sink, lines));
  // The limit may be exceeded by one piece.
  EXPECT_LE(most_held, TrailingLines::HOLD_LIMIT + 1000);
  // Where the split falls is left open; joined in order, the two parts must give back the input
  // byte for byte.
  EXPECT_EQ(stored + lines, text);
}

TEST(JamTrailingLines, AFailingSinkIsReported) {
  TrailingLines sorter;
  auto refuse = [](std::string_view) { return false; };
  // An ordinary complete line cannot belong to the trailing lines, so it goes to the sink within
  // feed and the refusal shows there, before any finish.
  EXPECT_FALSE(sorter.feed("Hello\r", refuse));
}

std::vector<std::pair<uint16_t, std::string>> walk(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<uint16_t, std::string>> fields;
  // The walk must also succeed, so a malformed buffer fails the calling test. The data is copied
  // because the view passed in points into the buffer.
  EXPECT_TRUE(walk_subfields(bytes.data(), bytes.size(), [&](uint16_t id, std::string_view data) {
    fields.emplace_back(id, std::string(data));
  }));
  return fields;
}

TEST(JamSubfields, HeaderAndControlLinesOfANewMessage) {
  init_message_base(MsgBaseParams{0, 2, 0});
  MessageHeader header;
  header.from_name = "Joe";
  header.to_name = "Ann";
  header.subject = "Hi";
  header.origin = NetAddress{2, 280, 1, 0};
  header.destination = NetAddress{2, 280, 2, 0};
  JamMessageHeader stored;
  // The literals are split where a line begins with F or C: these are hex digits, and "\x01F"
  // would be read as one longer escape. The doubled \x01 adds an empty control line, which must
  // yield no subfield.
  const std::string control =
      "\x01MSGID: 2:280/1 1234abcd\x01REPLY: 2:280/2 5678\x01INTL 1:280/2 2:280/1\x01"
      "FMPT 3\x01TOPT 4\x01PID: Edit 1\x01"
      "CHRS: CP437 2\x01\x01"
      "FLAGS DIR";
  // INTL, FMPT and TOPT get no subfield of their own but complete the addresses: the destination
  // 2:280/2 becomes 1:280/2.4 and the origin gains point 3. The call also fills in the checksums
  // in stored.
  const auto fields = walk(subfields_of(header, control, stored));
  const std::vector<std::pair<uint16_t, std::string>> expected = {
      {2, "Joe"},         {3, "Ann"},         {6, "Hi"},      {0, "2:280/1.3"}, {1, "1:280/2.4"},
      {4, "2:280/1 1234abcd"}, {5, "2:280/2 5678"}, {7, "Edit 1"}, {2000, "CHRS: CP437 2"}, {2003, "DIR"},
  };
  EXPECT_EQ(fields, expected);
  // The checksum covers the value alone, without the "MSGID: " in front.
  EXPECT_EQ(stored.msgid_crc, jam_crc("2:280/1 1234abcd"));
  EXPECT_EQ(stored.reply_crc, jam_crc("2:280/2 5678"));
}

TEST(JamSubfields, NoMsgidAndNoDestination) {
  init_message_base(MsgBaseParams{0, 2, 0});
  MessageHeader header;
  header.origin = NetAddress{0, 280, 1, 0};
  JamMessageHeader stored;
  const auto fields = walk(subfields_of(header, "", stored));
  // The empty names and subject still get their three subfields and the origin is the fourth; an
  // unset destination gets none.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[3], std::make_pair(uint16_t{0}, std::string("2:280/1")));  // the default zone
  // All ones stands for no MSGID or no reply.
  EXPECT_EQ(stored.msgid_crc, 0xFFFFFFFFu);
  EXPECT_EQ(stored.reply_crc, 0xFFFFFFFFu);
}

TEST(JamSubfields, TrailingLines) {
  std::vector<uint8_t> bytes;
  append_trailer_subfields("SEEN-BY: 1/1 2\r\nSEEN-BY: 3/4\r\x01PATH: 1/1\r\x01Via 2:1/1 @2024\r", bytes);
  // One subfield per line, with the prefix and the line end removed, including the LF after a CR.
  const std::vector<std::pair<uint16_t, std::string>> expected = {
      {2001, "1/1 2"}, {2001, "3/4"}, {2002, "1/1"}, {8, "2:1/1 @2024"}};
  EXPECT_EQ(walk(bytes), expected);
}

TEST(JamSubfields, AStoredMessageAsTheInterfaceSeesIt) {
  init_message_base(MsgBaseParams{0, 2, 0});
  std::vector<uint8_t> bytes;
  // The order a tosser writes them in, with kludges and trailing lines mixed.
  append_subfield(bytes, 4, "2:280/1 abcd");
  append_subfield(bytes, 2, "Joe\tSender");
  append_subfield(bytes, 3, "Ann");
  append_subfield(bytes, 3, "Second Receiver");
  append_subfield(bytes, 6, "Subject");
  append_subfield(bytes, 0, "2:280/1.5@fidonet");
  append_subfield(bytes, 2001, "280/1 2");
  append_subfield(bytes, 2000, "CHRS: LATIN-1 2");
  append_subfield(bytes, 8, "2:280/1 @2024");
  append_subfield(bytes, 2002, "280/1");
  append_subfield(bytes, 7, "Tosser 1");
  append_subfield(bytes, 2004, "-0130");
  JamMessageHeader stored;
  stored.attribute = jam_attr::PRIVATE | jam_attr::READ | jam_attr::TYPEECHO;
  stored.date_written = 946728007;  // 2000-01-01 12:00:07
  stored.date_processed = 0;
  JamMessageView view;
  view_of_stored(stored, bytes.data(), bytes.size(), view);
  EXPECT_EQ(view.sender, "Joe\tSender");
  EXPECT_EQ(view.header.from_name, "Joe Sender");
  EXPECT_EQ(view.header.to_name, "Ann");
  EXPECT_EQ(view.header.subject, "Subject");
  EXPECT_EQ(view.header.origin, (NetAddress{2, 280, 1, 5}));
  // There is no destination subfield, so only the default zone 2 is filled in.
  EXPECT_EQ(view.header.destination, (NetAddress{2, 0, 0, 0}));
  // TYPEECHO has no counterpart among the interface's attributes and must not appear here.
  EXPECT_EQ(view.header.attributes, ATTR_PRIVATE | ATTR_RECEIVED);
  EXPECT_EQ(view.header.fts_date, "01 Jan 00  12:00:07");
  // With a processed date of 0, the arrival date falls back to the date written.
  EXPECT_EQ(view.header.date_arrived, view.header.date_written);
  // The sign applies to hours and minutes together: -(1 * 60 + 30) = -90.
  EXPECT_EQ(view.header.utc_offset, -90);
  EXPECT_EQ(view.control, "\x01MSGID: 2:280/1 abcd\x01" "CHRS: LATIN-1 2\x01PID: Tosser 1\x01TZUTC: -0130");
  // Via comes last although its subfield was stored before the PATH one, so trailing lines are put
  // in order by kind and not as stored.
  EXPECT_EQ(view.trailer, "SEEN-BY: 280/1 2\r\x01PATH: 280/1\r\x01Via 2:280/1 @2024\r");
}

TEST(JamDates, BothWays) {
  MessageHeader header;
  header.fts_date = "05 Mar 93  14:02:59";
  header.date_written = PackedDateTime{};  // not plausible: the text is read
  const uint32_t date = written_date_of(header);
  EXPECT_EQ(date, 731340179u);  // 1993-03-05 14:02:59 as if UTC
  // A packed time counts in steps of two seconds, so 14:02:59 is kept as 14:02:58.
  const PackedDateTime stamp = packed_of_jam_date(date);
  header.date_written = stamp;
  EXPECT_EQ(written_date_of(header), date);  // the odd second comes from the text
  header.fts_date.clear();
  // Without the text only the packed time is left, which is one second short.
  EXPECT_EQ(written_date_of(header), date - 1);
  EXPECT_EQ(jam_date_of(stamp, 58), date - 1);
}

}  // namespace
}  // namespace tavo
