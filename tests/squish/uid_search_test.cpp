// UID lookups on an unlocked Squish area, which search the index file with
// a few small reads: the numbers they give are those of the walk over the
// whole index that a locked area does, on rising and on damaged indexes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Each lookup, each way, gives the same number unlocked (searched on the
// file) as locked (walked in memory).
void expect_same_as_walk(const std::string& base, uint32_t highest_uid) {
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  const uint16_t hows[] = {UID_EXACT, UID_NEXT, UID_PREVIOUS};
  const std::vector<uint32_t> uids = uids_to_try(highest_uid);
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

TEST(SquishUidSearch, RisingIndexesOfEverySize) {
  // Below, at and above the size read at once; dense and sparse UIDs.
  for (uint32_t count : {0u, 1u, 2u, 255u, 256u, 257u, 3000u}) {
    for (uint32_t step : {1u, 3u}) {
      TempDir dir;
      std::string base = base_with_uids(dir, count, [&](uint32_t i) { return step * i + 2; });
      expect_same_as_walk(base, step * count + 2);
    }
  }
}

// Damage that every search reads: the middle entry of a large index (the
// first one a search reads) and any entry of an index small enough to be
// read at once. Damage elsewhere is only seen by the searches that read it.
TEST(SquishUidSearch, DamageSeenByTheSearchFallsBackToTheWalk) {
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t damaged;  // entry given UID `value`
    uint32_t value;
  } cases[] = {
      {"middle entry below the room the entries before it need", 3000, 1500, 7},
      {"middle entry above the room the entries after it need", 3000, 1500, 0xFFFFFFF0u},
      {"an earlier UID again in a small index", 250, 200, 4},
      {"a zero UID in a small index", 250, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string base = base_with_uids(dir, c.count, [&](uint32_t i) { return i == c.damaged ? c.value : 2 * i + 1; });
    expect_same_as_walk(base, 2 * c.count + 1);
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

}  // namespace
}  // namespace tavo
