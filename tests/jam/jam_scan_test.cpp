// The scan of a JAM base for personal mail and the sysop's lastread
// position.
#include <gtest/gtest.h>

#include "jam/jam_fixture.h"
#include "jam/jam_store.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

using namespace jam_test;

class JamScan : public ::testing::Test {
 protected:
  JamScanOutcome scan(const std::vector<std::string>& names, bool from_lastread = true, const std::string& user = "") {
    JamScanOutcome outcome;
    EXPECT_EQ(jam_scan_personal(base, names, from_lastread, user, outcome), 0);
    return outcome;
  }
  TempDir dir;
  std::string base = dir.path() + "/area";
};

RawLastread lastread_of(const std::string& name, uint32_t last_read) {
  return RawLastread{check_jam_crc(name), 77, last_read, last_read + 1};
}

TEST_F(JamScan, FindsTheReceiverNamesIgnoringCase) {
  RawJam raw;
  raw.messages = {raw_message("A", "Sysop Name", "1"), raw_message("A", "All", "2"),
                  raw_message("A", "SYSOP NAME", "3"), raw_message("A", "Second Name", "4"),
                  raw_message("A", "Sysop Name", "5"), raw_message("A", "Sysop Namex", "6")};
  raw.messages[4].attribute |= 0x80000000u;  // deleted
  for (RawMessage& m : raw.messages) m.to_crc = 0x12345678;  // as a tosser writes them: no CRC at all
  raw.write(base);
  const JamScanOutcome outcome = scan({"sysop name", "second name"});
  EXPECT_EQ(outcome.found, (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(outcome.scanned, 5u);
  EXPECT_FALSE(outcome.empty);
  EXPECT_FALSE(outcome.nothing_new);
  EXPECT_EQ(outcome.damaged, 0u);
  // A NAME given twice finds the message twice, as in the other scans.
  EXPECT_EQ(scan({"Second Name", "second name"}).found, (std::vector<uint32_t>{4, 4}));
}

TEST_F(JamScan, StartsAboveTheLastreadOfTheFirstNameThatHasARecord) {
  RawJam raw;
  raw.base_msg_num = 100;
  for (int i = 0; i < 6; ++i) raw.messages.push_back(raw_message("A", "Sysop", std::to_string(i)));
  // In no order; the record of the second name stands first; a deleted record.
  raw.lastread = {lastread_of("Other", 101), RawLastread{0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, lastread_of("sysop", 103),
                  lastread_of("Reader", 104)};
  raw.write(base);
  EXPECT_EQ(jam_lastread(base, {"Sysop", "Other"}, ""), 103u);
  EXPECT_EQ(jam_lastread(base, {"Nobody", "Other"}, ""), 101u);
  EXPECT_EQ(jam_lastread(base, {"Sysop"}, "READER"), 104u);
  EXPECT_EQ(jam_lastread(base, {"Sysop"}, "Nobody"), std::nullopt);
  EXPECT_EQ(scan({"Sysop", "Other"}).found, (std::vector<uint32_t>{104, 105}));
  EXPECT_EQ(scan({"Sysop"}, true, "Reader").found, (std::vector<uint32_t>{105}));
  EXPECT_EQ(scan({"Sysop"}, true, "Nobody").found.size(), 6u);  // no record: the whole base
  EXPECT_EQ(scan({"Sysop"}, false).found.size(), 6u);          // told to scan it all
  EXPECT_EQ(scan({"Sysop", "Other"}).scanned, 2u);
}

TEST_F(JamScan, NothingNewEmptyAndMissing) {
  RawJam raw;
  raw.messages = {raw_message("A", "Sysop", "1"), raw_message("A", "Sysop", "2")};
  raw.lastread = {lastread_of("Sysop", 2)};
  raw.write(base);
  EXPECT_TRUE(scan({"Sysop"}).nothing_new);
  raw.lastread = {lastread_of("Sysop", 0xFFFFFFFF)};
  raw.write(base);
  EXPECT_TRUE(scan({"Sysop"}).nothing_new);

  RawJam empty;
  empty.write_lastread = false;  // readers' lastread files may be missing
  empty.write(base);
  EXPECT_TRUE(scan({"Sysop"}).empty);

  JamScanOutcome outcome;
  EXPECT_EQ(jam_scan_personal(dir.path() + "/none", {"Sysop"}, true, "", outcome), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
}

// Larger than a window of the index and of the header file.
TEST_F(JamScan, AcrossTheWindowsOfTheIndex) {
  RawJam raw;
  for (int i = 0; i < 20000; ++i) {
    const bool personal = i == 0 || i == 301 || i == 8191 || i == 8192 || i == 16384 || i == 19999;
    RawMessage m = raw_message("A", personal ? "Sysop" : "All", std::to_string(i));
    // Headers larger than a window of the header file, the receiver behind the window once.
    if (i == 300) m.subfields.push_back({2001, std::string(100000, '1')});
    if (i == 301) m.subfields.insert(m.subfields.begin(), {2001, std::string(100000, '1')});
    raw.messages.push_back(std::move(m));
  }
  raw.write(base);
  const JamScanOutcome outcome = scan({"Sysop"});
  EXPECT_EQ(outcome.found, (std::vector<uint32_t>{1, 302, 8192, 8193, 16385, 20000}));
  EXPECT_EQ(outcome.scanned, 20000u);
  EXPECT_EQ(outcome.damaged, 0u);
}

}  // namespace
}  // namespace tavo
