// The text of the "Your mail!" summary messages, and a long list carried
// on from one summary into the next.
#include "scan/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

const std::string HEADING = "You have the following personal messages:\r";
const std::string CONTINUED = "You have the following personal messages (continued):\r";
const std::string GOES_ON = "\rContinued in the next message..\r";
const std::string CLOSING = "\r\r--- TAVO/2 1.20\r * Origin: TAVO personal mail scanner (0:0/0.0)\r";

PersonalHit hit(const std::string& tag, uint32_t number, const std::string& from = "Al",
                const std::string& subject = "Re: x") {
  PersonalHit h;
  h.area_tag = tag;
  h.from_name = from;
  h.subject = subject;
  h.message_number = number;
  return h;
}

// The text of a summary of `hits` that all fit into one.
std::string one_summary(const std::vector<PersonalHit>& hits) {
  SummaryPart part = build_summary_part(hits, 0);
  EXPECT_EQ(part.end, hits.size());
  return part.text;
}

struct SummaryCase {
  const char* name;
  std::vector<PersonalHit> hits;
  std::string body;  // between heading and closing block
};

TEST(SummaryText, LayoutOfAreasAndEntries) {
  const std::string from30(30, 'F'), subject60(60, 'S');
  const std::string long_tag = "A.VERY.LONG.AREA.TAG.OF.MORE.THAN.THIRTY";
  const std::vector<SummaryCase> cases = {
      {"one hit", {hit("TAG", 12)}, "\rArea: TAG\r\r#0012 From: Al (Re: x)\r"},
      {"five digits", {hit("TAG", 12345)}, "\rArea: TAG\r\r#12345 From: Al (Re: x)\r"},
      {"names cut", {hit("TAG", 1, from30, "short")},
       "\rArea: TAG\r\r#0001 From: " + from30.substr(0, 26) + " (short)\r"},
      {"subject cut", {hit("TAG", 1, "Al", subject60)},
       "\rArea: TAG\r\r#0001 From: Al (" + subject60.substr(0, 40) + ")\r"},
      {"areas A A B", {hit("A", 1), hit("a", 2), hit("B", 3)},
       "\rArea: A\r\r#0001 From: Al (Re: x)\r#0002 From: Al (Re: x)\r"
       "\rArea: B\r\r#0003 From: Al (Re: x)\r"},
      {"area NONE", {hit("NONE", 1), hit("NONE", 2)},
       "\rArea: NONE\r\r#0001 From: Al (Re: x)\r\rArea: NONE\r\r#0002 From: Al (Re: x)\r"},
      {"long tag kept whole", {hit(long_tag, 1)}, "\rArea: " + long_tag + "\r\r#0001 From: Al (Re: x)\r"},
  };
  for (const SummaryCase& c : cases) {
    EXPECT_EQ(one_summary(c.hits), HEADING + c.body + CLOSING) << c.name;
  }
}

// An entry longer than 79 characters is shortened so that it still ends
// with its carriage return.
TEST(SummaryText, OverlongEntryStillEndsTheLine) {
  std::string from26(26, 'F'), subject40(40, 'S');
  std::string text = one_summary({hit("T", 1234567890, from26, subject40), hit("T", 2)});
  std::string full = "#1234567890 From: " + from26 + " (" + subject40 + ")\r";
  std::string expected_line = full.substr(0, 78) + "\r";
  EXPECT_EQ(text, HEADING + "\rArea: T\r\r" + expected_line + "#0002 From: Al (Re: x)\r" + CLOSING);
}

// Entry lines of 79 characters with the number of each hit in it.
std::vector<PersonalHit> long_hits(size_t count, const std::string& tag = "TAG") {
  std::vector<PersonalHit> hits;
  for (size_t i = 0; i < count; ++i) {
    hits.push_back(hit(tag, static_cast<uint32_t>(1000 + i), std::string(26, 'F'), std::string(40, 'S')));
  }
  return hits;
}

std::string entry_of(const PersonalHit& h) {
  return ("#" + std::to_string(h.message_number) + " From: " + h.from_name + " (" + h.subject + ")")
             .substr(0, 78) + "\r";
}

// Every summary lists the entries that fit, continues in the next one, and
// each hit is listed exactly once, in order.
TEST(SummaryText, FullSummaryIsContinuedInTheNext) {
  for (size_t count : {400u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<PersonalHit> hits = long_hits(count);
    std::vector<SummaryPart> parts;
    for (size_t first = 0; first < hits.size(); first = parts.back().end) {
      parts.push_back(build_summary_part(hits, first));
      ASSERT_GT(parts.back().end, first);
    }
    ASSERT_GE(parts.size(), 2u);
    size_t listed = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
      SCOPED_TRACE(p);
      const std::string& text = parts[p].text;
      const bool last = p + 1 == parts.size();
      std::string expected = (p == 0 ? HEADING : CONTINUED) + "\rArea: TAG\r\r";
      for (; listed < parts[p].end; ++listed) expected += entry_of(hits[listed]);
      expected += (last ? "" : GOES_ON) + CLOSING;
      EXPECT_EQ(text, expected);
      EXPECT_EQ(text.find("Text too long"), std::string::npos);
      if (!last) {
        // The entry that went beyond the limit is the last of its summary.
        size_t entries_end = text.size() - GOES_ON.size() - CLOSING.size();
        EXPECT_GT(entries_end, SUMMARY_TEXT_LIMIT);
        EXPECT_LE(entries_end - entry_of(hits[parts[p].end - 1]).size(), SUMMARY_TEXT_LIMIT);
      }
    }
    EXPECT_EQ(listed, hits.size());
  }
}

// The entry that takes the text beyond the limit as the last hit: one
// summary, nothing continued.
TEST(SummaryText, LastHitBeyondTheLimitNeedsNoSecondSummary) {
  std::vector<PersonalHit> hits = long_hits(400);
  size_t first_full_end = build_summary_part(hits, 0).end;
  hits.resize(first_full_end);
  SummaryPart part = build_summary_part(hits, 0);
  EXPECT_EQ(part.end, hits.size());
  EXPECT_GT(part.text.size(), SUMMARY_TEXT_LIMIT);
  EXPECT_EQ(part.text.find(GOES_ON), std::string::npos);
  EXPECT_EQ(part.text.substr(part.text.size() - CLOSING.size()), CLOSING);
}

// A continued summary starts with the "Area:" line of the area it
// continues, then goes on to the next area.
TEST(SummaryText, ContinuedSummaryRepeatsTheAreaLine) {
  std::vector<PersonalHit> hits = long_hits(400, "FIRST");
  size_t end = build_summary_part(hits, 0).end;
  hits.resize(end + 2);
  hits.push_back(hit("SECOND", 7));
  SummaryPart next = build_summary_part(hits, end);
  EXPECT_EQ(next.end, hits.size());
  EXPECT_EQ(next.text, CONTINUED + "\rArea: FIRST\r\r" + entry_of(hits[end]) + entry_of(hits[end + 1]) +
                           "\rArea: SECOND\r\r#0007 From: Al (Re: x)\r" + CLOSING);
}

TEST(SummaryText, RecordHitKeepsTheWholeTagAndWhatFindsTheMessageAgain) {
  hit_list.clear();
  AreaEntry entry{std::string(39, 'T'), "/fido/echo", AREA_TYPE_SQUISH, 0, {}};
  MessageHeader header;
  header.from_name = "From";
  header.to_name = "John Doe";
  header.subject = "Subject";
  header.date_written = PackedDateTime{0x5865, 0x705D};
  header.origin = NetAddress{2, 200, 3, 4};
  record_hit(entry, 77, 7, header);
  ASSERT_EQ(hit_list.size(), 1u);
  const PersonalHit& h = hit_list[0];
  EXPECT_EQ(h.area_tag, entry.tag);
  EXPECT_EQ(h.message_number, 7u);
  EXPECT_EQ(h.uid, 77u);
  EXPECT_EQ(h.area_path, "/fido/echo");
  EXPECT_EQ(h.area_type, AREA_TYPE_SQUISH);
  EXPECT_EQ(h.from_name, "From");
  EXPECT_EQ(h.to_name, "John Doe");
  EXPECT_EQ(h.subject, "Subject");
  EXPECT_EQ(h.date_written, header.date_written);
  EXPECT_EQ(h.origin, header.origin);
  hit_list.clear();
}

}  // namespace
}  // namespace tavo
