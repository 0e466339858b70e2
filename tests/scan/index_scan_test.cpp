// The walk over a Squish index: where it starts, where it stops, what it
// finds; and loading the index file with its lastread UID.
#include "scan/squish_index_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coding.h"
#include "scan/squish_bases.h"
#include "squish/name_hash.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::IndexRecord;

// Lays the records out as an index in memory: frame offset at byte 0 of an entry, UID at 4, name
// hash at 8. The lastread UID is set directly, so the walk is tested without files.
IndexImage image_of(const std::vector<IndexRecord>& records, uint32_t lastread) {
  IndexImage image;
  image.byte_length = static_cast<uint32_t>(records.size() * INDEX_ENTRY_SIZE);
  image.entries = alloc_or_fail(image.byte_length + 1);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* p = image.entries.get() + i * INDEX_ENTRY_SIZE;
    put_u32(p, records[i].frame_offset);
    put_u32(p + 4, records[i].uid);
    put_u32(p + 8, records[i].name_hash);
  }
  image.lastread_uid = lastread;
  return image;
}

// Replaces the names in the global settings, which outlive a test. Each name is stored with its
// hash, as the walk matches index entries by hash.
void set_names(const std::vector<std::string>& names) {
  settings.names.clear();
  for (const std::string& name : names) settings.names.push_back(NameEntry{name, squish_hash(name)});
}

// One index and the expected result of walking it. A UID of 0 stands for an entirely zero entry.
struct WalkCase {
  const char* name;
  std::vector<uint32_t> uids;  // every entry addressed to John Doe
  uint32_t lastread;
  // True when no entry lies beyond lastread. With UIDs 1, 2, 0, 0 and lastread 2 it is false
  // although nothing is scanned, because the zero entries still follow.
  bool nothing_new;
  long scanned;
  std::vector<uint32_t> found;
};

// In "beyond lastread" the walk starts after UID 2 and takes 3 and 7. The 5 that follow is smaller
// than 7 and ends it, though it is above lastread, so two entries are scanned.
TEST(IndexWalk, StartAndStopRules) {
  set_names({"John Doe"});
  const std::vector<WalkCase> cases = {
      {"all new", {1, 2, 3}, 0, false, 3, {1, 2, 3}},
      {"beyond lastread", {1, 2, 3, 7, 5}, 2, false, 2, {3, 7}},
      {"all read", {1, 2, 3}, 3, true, 0, {}},
      {"zero entries behind read ones", {1, 2, 0, 0}, 2, false, 0, {}},
      {"zero entry ends the scan", {1, 2, 0, 4}, 0, false, 2, {1, 2}},
      {"lastread above all", {4, 9}, 100, true, 0, {}},
      {"no entries beyond a gap", {5, 6}, 5, false, 1, {6}},
  };
  const uint32_t hash = squish_hash("John Doe");
  for (const WalkCase& c : cases) {
    std::vector<IndexRecord> records;
    for (uint32_t uid : c.uids) records.push_back(IndexRecord{uid == 0 ? 0u : 256u, uid, uid == 0 ? 0u : hash});
    IndexScan scan = scan_index_entries(image_of(records, c.lastread));
    EXPECT_EQ(scan.nothing_new, c.nothing_new) << c.name;
    EXPECT_EQ(scan.scanned, c.scanned) << c.name;
    EXPECT_EQ(scan.found, c.found) << c.name;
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
  IndexScan scan = scan_index_entries(image_of(records, 0));
  EXPECT_EQ(scan.scanned, 4);
  // UID 3 appears twice because two configured names share its hash; UID 2 is left out for its
  // received bit. The scanned count of 4 includes entries that match no name.
  EXPECT_EQ(scan.found, (std::vector<uint32_t>{1, 3, 3}));
  // Clears the shared settings so the names do not reach later tests.
  settings.names.clear();
}

// Uses one base throughout and adds files step by step, so the order of the steps matters: each
// load sees what the earlier ones wrote.
TEST(IndexLoadFile, OutcomesAndLastread) {
  test::TempDir dir;
  const std::string base = dir.file("area");
  settings.scan_from = SCAN_FROM_LASTREAD;
  IndexImage image;
  EXPECT_EQ(load_squish_index(base, image), IndexLoad::empty);  // no index file

  test::write_file(base + ".sqi", "");
  EXPECT_EQ(load_squish_index(base, image), IndexLoad::empty);

  test::write_index_file(base + ".sqi", {{256, 1, 7}, {300, 2, 8}});
  EXPECT_EQ(load_squish_index(base, image), IndexLoad::loaded);
  // Two records of 12 bytes each.
  EXPECT_EQ(image.byte_length, 24u);
  EXPECT_EQ(image.lastread_uid, 0u);

  // The length is passed explicitly because the literal contains NULs, at which the string would
  // otherwise end.
  test::write_file(base + ".SQL", std::string("\x02\x00\x00", 3));  // short: not used
  EXPECT_EQ(load_squish_index(base, image), IndexLoad::loaded);
  EXPECT_EQ(image.lastread_uid, 0u);

  // The first four bytes, low byte first, give 2; the fifth is ignored.
  test::write_file(base + ".SQL", std::string("\x02\x00\x00\x00\xff", 5));
  EXPECT_EQ(load_squish_index(base, image), IndexLoad::loaded);
  EXPECT_EQ(image.lastread_uid, 2u);

  // The lastread file still says 2, but a scan from the beginning must report 0.
  settings.scan_from = SCAN_FROM_ALL;
  EXPECT_EQ(load_squish_index(base, image), IndexLoad::loaded);
  EXPECT_EQ(image.lastread_uid, 0u);
  settings.scan_from = SCAN_FROM_LASTREAD;
}

// Index file, lastread file and requested base each use a different letter case, so an exact name
// match would find neither file.
TEST(IndexLoadFile, NamesFoundWhateverTheirCase) {
  test::TempDir dir;
  test::write_index_file(dir.file("AREA.SQI"), {{256, 1, 7}});
  test::write_file(dir.file("area.sql"), std::string("\x01\x00\x00\x00", 4));
  IndexImage image;
  EXPECT_EQ(load_squish_index(dir.file("Area"), image), IndexLoad::loaded);
  EXPECT_EQ(image.lastread_uid, 1u);
}

}  // namespace
}  // namespace tavo
