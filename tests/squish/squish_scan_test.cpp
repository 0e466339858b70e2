// The walk over a Squish index: where it starts, what it scans, what it
// finds and what it takes for damage, whole or a window at a time; and
// reading the index file with its lastread UID.
#include "squish/squish_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "support/squish_bases.h"
#include "squish/name_hash.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::IndexRecord;

std::vector<uint8_t> bytes_of(const std::vector<IndexRecord>& records) {
  std::vector<uint8_t> bytes(records.size() * INDEX_ENTRY_SIZE);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* p = bytes.data() + i * INDEX_ENTRY_SIZE;
    put_u32(p, records[i].frame_offset);
    put_u32(p + 4, records[i].uid);
    put_u32(p + 8, records[i].name_hash);
  }
  return bytes;
}

// The walk over `records`, taken in windows of `window` entries.
// The NAMEs the walks look for.
PersonalScanRequest request;

std::vector<uint32_t> hashes_of_names() {
  std::vector<uint32_t> hashes;
  for (const std::string& name : request.names) hashes.push_back(squish_hash(name));
  return hashes;
}

IndexScan walk_of(const std::vector<IndexRecord>& records, uint32_t lastread, size_t window) {
  std::vector<uint8_t> bytes = bytes_of(records);
  IndexWalk walk(lastread, hashes_of_names());
  for (size_t at = 0; at < records.size(); at += window) {
    walk.take(bytes.data() + at * INDEX_ENTRY_SIZE, std::min(window, records.size() - at));
  }
  return walk.finish();
}

void set_names(const std::vector<std::string>& names) { request.names = names; }

struct WalkCase {
  const char* name;
  std::vector<uint32_t> uids;  // every entry addressed to John Doe
  uint32_t lastread;
  bool nothing_new;
  uint32_t scanned;
  std::vector<uint32_t> found;
  bool damaged;
};

// Every case walked whole and in windows of one and of two entries.
TEST(IndexWalk, StartAndStopRules) {
  set_names({"John Doe"});
  const std::vector<WalkCase> cases = {
      {"all new", {1, 2, 3}, 0, false, 3, {1, 2, 3}, false},
      {"a UID that does not rise, scanned past", {1, 2, 3, 7, 5}, 2, false, 3, {3, 7, 5}, true},
      {"one wild UID in the middle", {1, 2, 900000, 4, 5}, 0, false, 5, {1, 2, 900000, 4, 5}, true},
      {"a UID again", {1, 2, 3, 3, 4}, 0, false, 5, {1, 2, 3, 4}, true},
      {"below lastread behind a higher one", {1, 2, 3, 7, 5}, 6, false, 1, {7}, true},
      {"all read", {1, 2, 3}, 3, true, 0, {}, false},
      {"read ones out of order", {2, 1, 3}, 3, true, 0, {}, true},
      {"zero entries behind read ones", {1, 2, 0, 0}, 2, false, 0, {}, false},
      {"zero entries behind new ones", {1, 2, 0, 0}, 0, false, 2, {1, 2}, false},
      {"a UID behind a zero entry", {1, 2, 0, 4}, 0, false, 3, {1, 2, 4}, true},
      {"lastread above all", {4, 9}, 100, true, 0, {}, false},
      {"no entries beyond a gap", {5, 6}, 5, false, 1, {6}, false},
  };
  const uint32_t hash = squish_hash("John Doe");
  for (const WalkCase& c : cases) {
    std::vector<IndexRecord> records;
    for (uint32_t uid : c.uids) records.push_back(IndexRecord{uid == 0 ? 0u : 256u, uid, uid == 0 ? 0u : hash});
    for (size_t window : {records.size(), size_t{1}, size_t{2}}) {
      SCOPED_TRACE(std::string(c.name) + ", windows of " + std::to_string(window));
      IndexScan scan = walk_of(records, c.lastread, window);
      EXPECT_EQ(scan.nothing_new, c.nothing_new);
      EXPECT_EQ(scan.scanned, c.scanned);
      EXPECT_EQ(scan.found, c.found);
      EXPECT_EQ(scan.damaged, c.damaged);
      EXPECT_EQ(scan.entries, records.size());
    }
  }
}

TEST(IndexWalk, HashComparison) {
  // "Sysop Ray" and "Sysop Rbi" hash alike.
  ASSERT_EQ(squish_hash("Sysop Ray"), squish_hash("Sysop Rbi"));
  const uint32_t john = squish_hash("john doe");
  std::vector<IndexRecord> records = {
      {256, 1, john},                                    // found for John Doe, whatever the case
      {300, 2, john | INDEX_RECEIVED_BIT},               // written received: never found
      {400, 3, squish_hash("Sysop Ray")},                // found once per name of that hash
      {500, 4, squish_hash("Somebody Else")},
  };
  set_names({"John Doe", "Sysop Ray", "Sysop Rbi"});
  IndexScan scan = walk_of(records, 0, records.size());
  EXPECT_EQ(scan.scanned, 4u);
  EXPECT_EQ(scan.found, (std::vector<uint32_t>{1, 3, 3}));
  request.names.clear();
}

TEST(IndexLoadFile, OutcomesAndLastread) {
  test::TempDir dir;
  const std::string base = dir.file("area");
  request.from_lastread = true;
  IndexScan scan;
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::empty);  // no index file

  test::write_file(base + ".sqi", "");
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::empty);

  test::write_file(base + ".sqi", std::string(25, '\x01'));
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::torn);

  test::write_index_file(base + ".sqi", {{256, 1, 7}, {300, 2, 8}});
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::loaded);
  EXPECT_EQ(scan.entries, 2u);
  EXPECT_EQ(scan.lastread_uid, 0u);
  EXPECT_EQ(scan.scanned, 2u);

  test::write_file(base + ".SQL", std::string("\x02\x00\x00", 3));  // short: not used
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::loaded);
  EXPECT_EQ(scan.lastread_uid, 0u);

  test::write_file(base + ".SQL", std::string("\x02\x00\x00\x00\xff", 5));
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::loaded);
  EXPECT_EQ(scan.lastread_uid, 2u);
  EXPECT_TRUE(scan.nothing_new);

  request.from_lastread = false;
  EXPECT_EQ(scan_index_file(base, request, scan), IndexLoad::loaded);
  EXPECT_EQ(scan.lastread_uid, 0u);
  request.from_lastread = true;
}

// Indexes of several windows: every entry is walked, the last one too,
// with the length asked for only when the first read fills its window.
TEST(IndexLoadFile, LargeIndexIsWalkedToItsEnd) {
  test::TempDir dir;
  const std::string base = dir.file("large");
  set_names({"John Doe"});
  const uint32_t john = squish_hash("John Doe");
  for (uint32_t count : {5461u, 5462u, 100000u}) {
    SCOPED_TRACE(count);
    std::vector<IndexRecord> records;
    for (uint32_t i = 1; i <= count; ++i) records.push_back(IndexRecord{256, i, i == count || i == 5461 ? john : 1});
    test::write_index_file(base + ".sqi", records);
    IndexScan scan;
    ASSERT_EQ(scan_index_file(base, request, scan), IndexLoad::loaded);
    EXPECT_EQ(scan.entries, count);
    EXPECT_EQ(scan.scanned, count);
    std::vector<uint32_t> found = {5461};
    if (count != 5461) found.push_back(count);
    EXPECT_EQ(scan.found, found);
    EXPECT_FALSE(scan.damaged);
  }
  request.names.clear();
}

TEST(IndexLoadFile, NamesFoundWhateverTheirCase) {
  test::TempDir dir;
  test::write_index_file(dir.file("AREA.SQI"), {{256, 1, 7}});
  test::write_file(dir.file("area.sql"), std::string("\x01\x00\x00\x00", 4));
  IndexScan scan;
  EXPECT_EQ(scan_index_file(dir.file("Area"), request, scan), IndexLoad::loaded);
  EXPECT_EQ(scan.lastread_uid, 1u);
}

}  // namespace
}  // namespace tavo
