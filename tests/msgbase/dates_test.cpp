// Packed stamps and FTS-0001 date texts: packing, formatting, the four
// text forms, the year window and the plausibility of stored stamps.
#include "msgbase/dates.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Builds the expected values from the packed layout itself: seven bits of years since 1980, four
// of month and five of day, then five bits of hours, six of minutes and five of two-second steps.
// Nothing is range-checked, so month 13, hour 24 or minute 60 still fit their fields and can be
// used for bad stamps. An odd second is halved downwards, so 59 is stored as 29 and reads back as
// 58.
PackedDateTime stamp(int year, int month, int day, int hours, int minutes, int seconds) {
  return PackedDateTime{static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day),
                        static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2))};
}

// The numbers follow from the layout: (13 << 9) + (3 << 5) + 5 = 6757 for the date, and (14 << 11)
// + (2 << 5) + 29 = 28765 for the time.
TEST(Dates, PacksTheFtsExample) {
  std::string text = "05 Mar 93  14:02:58";
  PackedDateTime packed = parse_fts_date(text);
  EXPECT_EQ(packed.date, 6757);
  EXPECT_EQ(packed.time, 28765);
  EXPECT_EQ(format_fts_date(packed), "05 Mar 93  14:02:58");
  EXPECT_EQ(text, "05 Mar 93  14:02:58");  // a text that is there is not touched
}

TEST(Dates, PackLocalTimeCutsEachField) {
  std::tm local{};
  local.tm_year = 124;  // 2024
  local.tm_mon = 0;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 30;
  local.tm_sec = 59;
  EXPECT_EQ(pack_local_time(local), stamp(2024, 1, 15, 10, 30, 58));
  // 2110 lies 130 years after 1980, and 130 modulo 128 is 2, so the year reads back as 1982.
  local.tm_year = 80 + 130;  // beyond the 7-bit year: modulo 128
  EXPECT_EQ(packed_year(pack_local_time(local)), 1980u + 2u);
}

TEST(Dates, CurrentTimeIsPlausible) {
  EXPECT_TRUE(stamp_is_plausible(current_packed_time()));
}

struct ParseCase {
  const char* text;
  PackedDateTime expected;
};

// Two-digit years turn over between 79 and 80: 79 gives 2079 while 80 gives 1980. 124 is added to
// 1900, and 2024 is taken as it stands.
TEST(Dates, ParsesEveryFormInOrder) {
  const ParseCase cases[] = {
      {"05 Mar 93  14:02:58", stamp(1993, 3, 5, 14, 2, 58)},
      {"05 Mar 93 14:02", stamp(1993, 3, 5, 14, 2, 0)},
      {"Fri  5 Mar 93 14:02", stamp(1993, 3, 5, 14, 2, 0)},
      {"03/05/93 14:02:58", stamp(1993, 3, 5, 14, 2, 58)},
      {"5 mar 93 14:02:58", stamp(1993, 3, 5, 14, 2, 58)},     // month case ignored
      {"5 MARCH 93 14:02:58", stamp(1993, 1, 5, 14, 2, 58)},   // whole word only
      {"5 Foo 93 14:02:58", stamp(1993, 1, 5, 14, 2, 58)},     // unknown month: January
      {"15 Jan 24  10:00:00", stamp(2024, 1, 15, 10, 0, 0)},   // after 1999
      {"01 Jan 00  00:00:00", stamp(2000, 1, 1, 0, 0, 0)},
      {"31 Dec 79  23:59:58", stamp(2079, 12, 31, 23, 59, 58)},
      {"01 Jan 80  00:00:00", stamp(1980, 1, 1, 0, 0, 0)},
      {"05 Mar 05  01:02:04", stamp(2005, 3, 5, 1, 2, 4)},
      {"05 Mar 124 01:02:04", stamp(2024, 3, 5, 1, 2, 4)},     // years since 1900
      {"05 Mar 2024 01:02:04", stamp(2024, 3, 5, 1, 2, 4)},    // written in full
      {"Mon 15 Jan 2024 10:00", stamp(2024, 1, 15, 10, 0, 0)},
      {"12/31/24 23:59:59", stamp(2024, 12, 31, 23, 59, 58)},
      {"yesterday", UNKNOWN_DATE},
      {"05 Mar 93 14 :02", UNKNOWN_DATE},  // the colon follows the number directly
  };
  for (const ParseCase& c : cases) {
    // parse_fts_date may fill in the string it is given, so it needs one it can change; c.text
    // still shows the original on a failure.
    std::string text = c.text;
    EXPECT_EQ(parse_fts_date(text), c.expected) << c.text;
  }
}

// The result and the text differ on purpose: the call reports an unknown date but leaves the
// current time in the string, so only a second parse gives a usable stamp.
TEST(Dates, EmptyTextIsFilledWithNowAndGivesTheUnknownDate) {
  std::string text;
  EXPECT_EQ(parse_fts_date(text), UNKNOWN_DATE);
  ASSERT_EQ(text.size(), 18u) << text;
  std::string again = text;
  EXPECT_TRUE(stamp_is_plausible(parse_fts_date(again))) << text;
}

// Month 0 and month 13 both print as Jan, and day 0 prints as 01, so a zero stamp still gives a
// well-formed text.
TEST(Dates, FormatsOddFields) {
  EXPECT_EQ(format_fts_date(PackedDateTime{0, 0}), "01 Jan 80  00:00:00");
  EXPECT_EQ(format_fts_date(stamp(2024, 1, 15, 10, 0, 0)), "15 Jan 24  10:00:00");
  EXPECT_EQ(format_fts_date(PackedDateTime{static_cast<uint16_t>((44 << 9) | (13 << 5) | 2), 0}),
            "02 Jan 24  00:00:00");
}

TEST(Dates, StampPlausibility) {
  struct Case {
    PackedDateTime stamp;
    bool plausible;
  };
  const Case cases[] = {
      {stamp(1993, 3, 5, 14, 2, 58), true},
      {stamp(2001, 6, 15, 12, 0, 0), true},   // after 2000
      {stamp(2024, 1, 15, 10, 0, 0), true},
      {stamp(2107, 12, 31, 23, 59, 58), true},
      {stamp(1989, 12, 31, 23, 59, 58), false},
      {stamp(1993, 3, 0, 14, 2, 58), false},   // day 0
      {stamp(1993, 0, 5, 14, 2, 58), false},   // month 0
      {stamp(1993, 13, 5, 14, 2, 58), false},  // month 13
      {stamp(1993, 3, 5, 24, 2, 58), false},   // hour 24
      {stamp(1993, 3, 5, 14, 60, 58), false},  // minute 60
      {PackedDateTime{2, 0}, false},           // a zone word and a point word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stamp_is_plausible(c.stamp), c.plausible) << c.stamp.date << " " << c.stamp.time;
  }
}

TEST(Dates, StampOrTextPrefersAPlausibleStamp) {
  std::string text = "05 Mar 93  14:02:58";
  EXPECT_EQ(stamp_or_text(stamp(2024, 1, 15, 10, 0, 0), text), stamp(2024, 1, 15, 10, 0, 0));
  // Date word 2 unpacks to year 1980, month 0, day 2, which is not plausible, so the text decides.
  EXPECT_EQ(stamp_or_text(PackedDateTime{2, 5}, text), stamp(1993, 3, 5, 14, 2, 58));
}

}  // namespace
}  // namespace tavo
