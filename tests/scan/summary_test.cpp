// The text of the "Your mail!" summary message.
#include "scan/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

const std::string HEADING = "You have the following personal messages:\r";
const std::string CLOSING = "\r\r--- TAVO/2 1.20\r * Origin: TAVO personal mail scanner (0:0/0.0)\r";

PersonalHit hit(const std::string& tag, uint32_t number, const std::string& from = "Al",
                const std::string& subject = "Re: x") {
  return PersonalHit{tag, from, subject, number};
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
    EXPECT_EQ(build_summary_text(c.hits), HEADING + c.body + CLOSING) << c.name;
  }
}

// An entry longer than 79 characters is shortened so that it still ends
// with its carriage return.
TEST(SummaryText, OverlongEntryStillEndsTheLine) {
  std::string from26(26, 'F'), subject40(40, 'S');
  std::string text = build_summary_text({hit("T", 1234567890, from26, subject40), hit("T", 2)});
  std::string full = "#1234567890 From: " + from26 + " (" + subject40 + ")\r";
  std::string expected_line = full.substr(0, 78) + "\r";
  EXPECT_EQ(text, HEADING + "\rArea: T\r\r" + expected_line + "#0002 From: Al (Re: x)\r" + CLOSING);
}

TEST(SummaryText, TooLongTextIsAborted) {
  std::vector<PersonalHit> hits(400, hit("TAG", 1, std::string(26, 'F'), std::string(40, 'S')));
  std::string text = build_summary_text(hits);
  const std::string abort = "\rText too long, message aborted..\r";
  ASSERT_GE(text.size(), abort.size());
  EXPECT_EQ(text.substr(text.size() - abort.size()), abort);
  std::string listed = text.substr(0, text.size() - abort.size());
  EXPECT_GT(listed.size(), SUMMARY_TEXT_LIMIT);
  // The last entry listed is the first that went beyond the limit.
  size_t last_entry = listed.rfind('#');
  EXPECT_LE(last_entry, SUMMARY_TEXT_LIMIT);
  EXPECT_EQ(text.find("--- TAVO"), std::string::npos);
}

TEST(SummaryText, RecordHitKeepsTheWholeTag) {
  hit_list.clear();
  std::string tag(39, 'T');
  record_hit(tag, 7, "From", "Subject");
  ASSERT_EQ(hit_list.size(), 1u);
  EXPECT_EQ(hit_list[0].area_tag, tag);
  EXPECT_EQ(hit_list[0].message_number, 7u);
  hit_list.clear();
}

}  // namespace
}  // namespace tavo
