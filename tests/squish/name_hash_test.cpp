/*
 * Pins squish_hash to fixed values and checks its edges: case folding for ASCII letters alone, a
 * 0xFF byte, the stop at a NUL and a clear top bit.
 */
#include "squish/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo {
namespace {

TEST(SquishHash, PublishedValues) {
  EXPECT_EQ(squish_hash(""), 0u);
  EXPECT_EQ(squish_hash("abc"), 0x00006783u);
  EXPECT_EQ(squish_hash("ABC"), 0x00006783u);
  EXPECT_EQ(squish_hash("abcdefghij"), 0x1ABEFEFAu);
}

TEST(SquishHash, FoldsOnlyAsciiCapitals) {
  EXPECT_EQ(squish_hash("Joe Sysop"), squish_hash("jOE sYSOP"));
  EXPECT_NE(squish_hash("\xC9t\xE9"), squish_hash("\xE9t\xE9"));  // accented capital vs small
}

TEST(SquishHash, ByteFFSubtractsOne) {
  // "a\xFF" = ((0x61 << 4) + 0xFFFFFFFF) = 0x60F
  EXPECT_EQ(squish_hash("a\xFF"), 0x60Fu);
}

TEST(SquishHash, StopsAtNulAndNeverSetsBit31) {
  // The length 7 puts the NUL and def into the string; without it the string would already end at
  // abc.
  EXPECT_EQ(squish_hash(std::string("abc\0def", 7)), squish_hash("abc"));
  EXPECT_EQ(squish_hash("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz") & 0x80000000u, 0u);
}

}  // namespace
}  // namespace tavo
