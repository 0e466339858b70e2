// UID lookups on an unlocked Squish area, which search the index file with
// a few small reads: the numbers they give are those of the walk over the
// whole index that a locked area does, on rising and on damaged indexes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "squish/squish_fixture.h"

namespace tavo {
namespace {

using namespace squish_test;

// A base of `count` messages whose index holds the UIDs uid_of(i).
std::string base_with_uids(const TempDir& dir, uint32_t count, const std::function<uint32_t(uint32_t)>& uid_of) {
  std::string base = dir.path() + "/uids";
  write_numbered_base(base, count);
  std::vector<uint8_t> index = read_file(base + ".sqi");
  for (uint32_t i = 0; i < count; ++i) put_u32(index.data() + size_t{i} * 12 + 4, uid_of(i));
  write_file(base + ".sqi", index);
  return base;
}

// The UIDs looked up: every one from 0 to one past `highest_uid`, or in a
// large index the first and last hundred and every seventh between.
std::vector<uint32_t> uids_to_try(uint32_t highest_uid) {
  std::vector<uint32_t> uids;
  for (uint32_t uid = 0; uid <= highest_uid + 1; ++uid) {
    if (highest_uid < 1000 || uid < 100 || uid + 100 > highest_uid || uid % 7 == 0) uids.push_back(uid);
  }
  return uids;
}

// Each lookup of `uids`, each way, gives the same number unlocked (searched
// on the file) as locked (walked in memory).
void expect_same_as_walk(const std::string& base, const std::vector<uint32_t>& uids) {
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  const uint16_t hows[] = {UID_EXACT, UID_NEXT, UID_PREVIOUS};
  std::vector<uint32_t> unlocked;
  for (uint32_t uid : uids) {
    for (uint16_t how : hows) unlocked.push_back(area->ops.uid_to_number(area, uid, how));
  }
  ASSERT_EQ(area->ops.lock_area(area), 0);
  size_t at = 0;
  for (uint32_t uid : uids) {
    for (uint16_t how : hows) {
      EXPECT_EQ(unlocked[at++], area->ops.uid_to_number(area, uid, how)) << "uid " << uid << " how " << how;
    }
  }
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

void expect_same_as_walk(const std::string& base, uint32_t highest_uid) {
  expect_same_as_walk(base, uids_to_try(highest_uid));
}

std::vector<uint32_t> uid_range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> uids;
  for (uint32_t uid = first; uid <= last; ++uid) uids.push_back(uid);
  return uids;
}

TEST(SquishUidSearch, RisingIndexesOfEverySize) {
  // Below, at and above the size read at once; dense and sparse UIDs.
  for (uint32_t count : {0u, 1u, 2u, 255u, 256u, 257u, 3000u}) {
    for (uint32_t step : {1u, 3u}) {
      TempDir dir;
      std::string base = base_with_uids(dir, count, [&](uint32_t i) { return step * i + 2; });
      expect_same_as_walk(base, step * count + 2);
    }
  }
  // UIDs far from a straight line: a jump, and a gap at the start (older
  // messages deleted), where a search guided by the line misses at first.
  // The UIDs looked up are those around the uneven places and the ends.
  struct Uneven {
    const char* what;
    uint32_t (*uid_of)(uint32_t i);
    std::vector<std::pair<uint32_t, uint32_t>> tried;
  } const uneven[] = {
      {"a jump in the middle", [](uint32_t i) { return i < 1500 ? i + 1 : i + 100001; },
       {{0, 100}, {1400, 1600}, {101400, 101600}, {102900, 103002}}},
      {"a gap at the start", [](uint32_t i) { return i + 50001; }, {{0, 100}, {49900, 50200}, {52900, 53002}}},
  };
  for (const Uneven& u : uneven) {
    SCOPED_TRACE(u.what);
    TempDir dir;
    std::string base = base_with_uids(dir, 3000, u.uid_of);
    std::vector<uint32_t> uids;
    for (auto [first, last] : u.tried) {
      for (uint32_t uid : uid_range(first, last)) uids.push_back(uid);
    }
    expect_same_as_walk(base, uids);
  }
}

// Damage that the searches read: in a large index an entry among those read
// first around where the UID should stand (the base header's next UID
// fits the dense UIDs), or the middle entry of what is left to search when
// those entries lie above the UID (the next UID is far below the sparse
// UIDs); any entry of an index small enough to be read at once. Damage
// elsewhere is only seen by the searches that read it.
TEST(SquishUidSearch, DamageSeenByTheSearchFallsBackToTheWalk) {
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t step;     // UIDs step * i + 1
    uint32_t damaged;  // entry given UID `value`
    uint32_t value;
    uint32_t first_uid, last_uid;  // looked up; all of them when 0
  } cases[] = {
      {"entry read first below the room the entries before it need", 3000, 1, 1500, 7, 1450, 1550},
      {"entry read first above the room the entries after it need", 3000, 1, 1500, 0xFFFFFFF0u, 1450, 1550},
      {"middle entry below the room the entries before it need", 3000, 2, 1372, 7, 3002, 5400},
      {"middle entry above the room the entries after it need", 3000, 2, 1372, 0xFFFFFFF0u, 3002, 5400},
      {"an earlier UID again in a small index", 250, 2, 200, 4, 0, 0},
      {"a zero UID in a small index", 250, 2, 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string base =
        base_with_uids(dir, c.count, [&](uint32_t i) { return i == c.damaged ? c.value : c.step * i + 1; });
    if (c.first_uid == 0) {
      expect_same_as_walk(base, c.step * c.count + 1);
    } else {
      expect_same_as_walk(base, uid_range(c.first_uid, c.last_uid));
    }
  }
}

TEST(SquishUidSearch, MessageCountBelowTheEntriesOnFile) {
  TempDir dir;
  std::string base = base_with_uids(dir, 600, [](uint32_t i) { return i + 1; });
  std::vector<uint8_t> data = read_file(base + ".sqd");
  put_u32(data.data() + 4, 300);  // message_count: the entries past it do not count
  write_file(base + ".sqd", data);
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->message_count, 300u);
  EXPECT_EQ(area->ops.uid_to_number(area, 300, UID_EXACT), 300u);
  EXPECT_EQ(area->ops.uid_to_number(area, 301, UID_EXACT), 0u);
  EXPECT_EQ(area->ops.uid_to_number(area, 500, UID_PREVIOUS), 300u);
  EXPECT_EQ(area->ops.uid_to_number(area, 500, UID_NEXT), 0u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  expect_same_as_walk(base, 601);
}

// The entry a search found serves the open of that message that follows;
// a change of the index in between (a deletion moves the entries behind it
// down) means it is read again.
TEST(SquishUidSearch, EntryFoundIsReadAgainAfterTheIndexChanged) {
  TempDir dir;
  std::string base = base_with_uids(dir, 600, [](uint32_t i) { return i + 1; });
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.uid_to_number(area, 300, UID_EXACT), 300u);
  const std::string to_of_uid_300 = message_to(area, 300);
  ASSERT_EQ(area->ops.uid_to_number(area, 301, UID_EXACT), 301u);
  const std::string to_of_uid_301 = message_to(area, 301);
  ASSERT_NE(to_of_uid_300, to_of_uid_301);

  ASSERT_EQ(area->ops.uid_to_number(area, 300, UID_EXACT), 300u);
  ASSERT_EQ(area->ops.kill_message(area, 1), 0);
  EXPECT_EQ(message_to(area, 300), to_of_uid_301);
  EXPECT_EQ(area->ops.number_to_uid(area, 300), 301u);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo
