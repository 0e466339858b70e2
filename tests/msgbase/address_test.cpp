// Address texts and the small text routines of the message base layer.
#include "msgbase/address.h"

#include <gtest/gtest.h>

#include "msgbase/support.h"

namespace tavo {
namespace {

// Parts missing from the text keep the value the address had before, so a short form such as "1"
// is completed from start.
TEST(Address, ParseTable) {
  struct Case {
    const char* text;
    NetAddress start;
    NetAddress expected;
  };
  // "200/1" over 3:9/9.9 replaces net and node and keeps zone 3 and point 9. An empty zone, net or
  // node leaves the old value, but a dot without digits sets point 0. Parsing stops at the first
  // blank, and numbers wrap at 16 bits: 70000 becomes 4464.
  const Case cases[] = {
      {"2:200/1", {0, 0, 0, 0}, {2, 200, 1, 0}},
      {"2:200/1.5", {0, 0, 0, 0}, {2, 200, 1, 5}},
      {"200/1", {3, 9, 9, 9}, {3, 200, 1, 9}},
      {"1", {3, 9, 9, 9}, {3, 9, 1, 9}},
      {".5", {3, 9, 9, 9}, {3, 9, 9, 5}},
      {"2:7.3", {0, 9, 0, 0}, {2, 9, 7, 3}},
      {"1.", {3, 9, 9, 9}, {3, 9, 1, 0}},
      {"", {3, 9, 9, 9}, {3, 9, 9, 9}},
      {"2:", {0, 9, 9, 9}, {2, 9, 9, 9}},
      {"2:200/", {0, 0, 9, 9}, {2, 200, 9, 9}},
      {"2:200/1 2:200/2", {0, 0, 0, 0}, {2, 200, 1, 0}},
      {"70000:1/1", {0, 0, 0, 0}, {70000 & 0xFFFF, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    NetAddress address = c.start;
    parse_net_address(c.text, address);
    EXPECT_EQ(address, c.expected) << c.text;
  }
}

TEST(Address, AbsentFieldsAreSkipped) {
  uint16_t node = 0;
  // A null output skips that part; the order is zone, net, node, point, so 7 arrives in node.
  parse_net_address("2:200/7.1", nullptr, nullptr, &node, nullptr);
  EXPECT_EQ(node, 7);
}

TEST(Address, Formats) {
  EXPECT_EQ(format_net_address({2, 200, 1, 0}), "2:200/1");
  EXPECT_EQ(format_net_address({2, 200, 1, 5}), "2:200/1.5");
}

// Words count from 1 and the result is an offset. A run of separators counts as one, so in
// "::a::b" the words stand at 2 and 5.
TEST(Support, NthWord) {
  EXPECT_EQ(nth_word(1, ":", "::a::b"), 2u);
  EXPECT_EQ(nth_word(2, ":", "::a::b"), 5u);
  EXPECT_EQ(nth_word(3, ":", "::a::b"), std::nullopt);
  EXPECT_EQ(nth_word(2, ":", "2:"), std::nullopt);
  EXPECT_EQ(nth_word(1, ":", ""), std::nullopt);
  EXPECT_EQ(nth_word(2, ":", "2:200/1"), 2u);
  EXPECT_EQ(nth_word(2, "/", "200/1"), 4u);
}

TEST(Support, LeadingNumber) {
  EXPECT_EQ(leading_number16("  42x"), 42);
  EXPECT_EQ(leading_number16("x42"), 0);
  EXPECT_EQ(leading_number16(""), 0);
  // The value wraps at 16 bits: 65537 - 65536 = 1, and -1 becomes 0xFFFF.
  EXPECT_EQ(leading_number16("65537"), 1);
  EXPECT_EQ(leading_number16("-1"), 0xFFFF);
}

TEST(Support, FindTextNocase) {
  EXPECT_EQ(find_text_nocase("\x01INTL", "\x01MSGID: x\x01intl 1:1/1 1:1/2"), 9u);
  EXPECT_EQ(find_text_nocase("\x01INTL", "\x01MSGID: x"), std::nullopt);
  // A double-byte character is stepped over whole: its second byte does not start a match.
  EXPECT_EQ(find_text_nocase("A", "\x81" "A"), std::nullopt);
  // 0x10 cannot be a second byte, so 0x81 counts as a single character here and the A at offset 2
  // is found.
  EXPECT_EQ(find_text_nocase("A", "\x81" "\x10" "A"), 2u);
  EXPECT_TRUE(is_double_byte("\x81\x40"));
  EXPECT_TRUE(is_double_byte("\xFE\xFE"));
  EXPECT_FALSE(is_double_byte("\x80\x40"));
  EXPECT_FALSE(is_double_byte("\x81\x7F"));
  EXPECT_FALSE(is_double_byte("\x81"));
}

// Each call is made twice on the same string: the second must neither strip further nor double the
// slash. An empty string stays empty, as a lone slash would name the root directory.
TEST(Support, TrailingCharacters) {
  std::string path = "/var/msg/";
  EXPECT_EQ(strip_trailing_char('/', path), "/var/msg");
  EXPECT_EQ(strip_trailing_char('/', path), "/var/msg");
  EXPECT_EQ(add_trailing_char('/', path), "/var/msg/");
  EXPECT_EQ(add_trailing_char('/', path), "/var/msg/");
  std::string empty;
  EXPECT_EQ(add_trailing_char('/', empty), "");
  EXPECT_EQ(strip_trailing_char('/', empty), "");
}

}  // namespace
}  // namespace tavo
