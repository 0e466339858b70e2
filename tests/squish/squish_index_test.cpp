// The in-memory index of a locked Squish area: its growth steps and what a
// flush writes.
#include <gtest/gtest.h>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "squish/squish_fixture.h"
#include "squish/squish_index.h"
#include "squish/squish_state.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

TEST(SquishIndexMemory, GrowsInSteps) {
  TempDir dir;
  std::string base = dir.path() + "/grow";
  AreaHandle* area = open_area(base, AREA_OPEN_CREATE, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  SquishAreaState& state = squish_state(area);
  EXPECT_EQ(state.index_capacity, INDEX_GROWTH);
  for (int n = 0; n < 16; ++n) ASSERT_EQ(add_message(area, "Joe", "m"), 0);
  EXPECT_EQ(state.index_capacity, INDEX_GROWTH);
  ASSERT_EQ(add_message(area, "Joe", "m"), 0);
  EXPECT_EQ(state.index_capacity, 2 * INDEX_GROWTH);
  EXPECT_EQ(state.index_used, 17u * 12);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  EXPECT_FALSE(state.index_loaded);
  EXPECT_EQ(read_file(base + ".sqi").size(), 17u * 12);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishIndexMemory, FlushWritesOnlyFromTheFirstChange) {
  TempDir dir;
  std::string base = dir.path() + "/flush";
  write_numbered_base(base, 4);
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  SquishAreaState& state = squish_state(area);
  EXPECT_EQ(state.index_dirty_from, state.index_extent);
  ASSERT_EQ(add_message(area, "Joe", "m"), 0);
  EXPECT_EQ(state.index_dirty_from, 48u);
  EXPECT_EQ(state.index_extent, 60u);
  ASSERT_EQ(area->ops.kill_message(area, 2), 0);
  EXPECT_EQ(state.index_dirty_from, 0u);
  EXPECT_EQ(state.index_used, 48u);
  EXPECT_EQ(state.index_extent, 60u);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  std::vector<uint8_t> index = read_file(base + ".sqi");
  ASSERT_EQ(index.size(), 60u);  // never shortened; the freed place is zero
  EXPECT_EQ(get_u32(index.data() + 12 + 4), 3u);
  EXPECT_EQ(get_u32(index.data() + 48), 0u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishIndexMemory, ZeroEntryOnFileCountsAsNone) {
  TempDir dir;
  std::string base = dir.path() + "/zero";
  RawBase raw = raw_base_of(1);
  raw.index.push_back({0, 0, 0});
  raw.write(base);
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  SquishIndexEntry entry;
  last_msg_error = ERR_NONE;
  EXPECT_EQ(read_index_entry(area, 1, entry), -1);
  EXPECT_EQ(last_msg_error, ERR_NONE);
  EXPECT_EQ(area->ops.number_to_uid(area, 2), 0u);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo
