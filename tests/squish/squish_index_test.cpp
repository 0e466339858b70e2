// The index of a Squish area stays on file, locked or not: changes reach
// the file as they are made, a removal moves the entries behind it a
// window at a time, and the memory the store takes for an index does not
// grow with its size.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SquishIndexFile, LockedChangesReachTheFileAsTheyAreMade) {
  TempDir dir;
  std::string base = dir.path() + "/locked";
  write_numbered_base(base, 4);
  AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  ASSERT_EQ(add_message(area, "Joe", "m"), 0);
  std::vector<uint8_t> index = read_file(base + ".sqi");
  ASSERT_EQ(index.size(), 60u);
  EXPECT_EQ(get_u32(index.data() + 48 + 4), 5u);
  ASSERT_EQ(area->ops.kill_message(area, 2), 0);
  index = read_file(base + ".sqi");
  ASSERT_EQ(index.size(), 60u);  // never shortened; the freed place is zero
  EXPECT_EQ(get_u32(index.data() + 12 + 4), 3u);
  EXPECT_EQ(get_u32(index.data() + 36 + 4), 5u);
  EXPECT_EQ(std::vector<uint8_t>(index.begin() + 48, index.end()), std::vector<uint8_t>(12, 0));
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

// Index files of more than one window, with zero entries behind the live
// ones and a torn entry at the end: the entries behind the one removed move
// one place down, the last whole place becomes zero, the torn bytes stay.
TEST(SquishIndexFile, RemovalMovesEveryEntryBehindIt) {
  struct Case {
    const char* name;
    uint32_t live, zeros, removed;  // entries with UIDs, zero entries behind them, the one removed
    size_t torn;                    // bytes of a torn entry at the end
  } cases[] = {
      {"within one window", 10, 0, 3, 0},
      {"the last entry", 10, 2, 9, 0},
      {"across windows", 3 * INDEX_WINDOW_ENTRIES + 5, 0, 7, 0},
      {"a window boundary removed", 2 * INDEX_WINDOW_ENTRIES + 1, 3, INDEX_WINDOW_ENTRIES - 1, 0},
      {"zero windows behind", 5, 3 * INDEX_WINDOW_ENTRIES, 1, 0},
      {"live entries at a window's end, zeros behind", INDEX_WINDOW_ENTRIES + 1, INDEX_WINDOW_ENTRIES, 0, 0},
      {"a torn entry at the end", 20, 1, 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir.path() + "/shift";
    write_numbered_base(base, 1);
    std::vector<uint8_t> index(size_t{c.live + c.zeros} * 12 + c.torn, 0);
    for (uint32_t i = 0; i < c.live; ++i) {
      put_u32(index.data() + size_t{i} * 12, 256);
      put_u32(index.data() + size_t{i} * 12 + 4, i + 1);
      put_u32(index.data() + size_t{i} * 12 + 8, i * 7);
    }
    for (size_t i = 0; i < c.torn; ++i) index[index.size() - 1 - i] = 0x5A;
    write_file(base + ".sqi", index);
    std::vector<uint8_t> expected = index;
    const size_t whole = size_t{c.live + c.zeros} * 12;
    expected.erase(expected.begin() + static_cast<long>(size_t{c.removed} * 12),
                   expected.begin() + static_cast<long>(size_t{c.removed} * 12 + 12));
    expected.insert(expected.begin() + static_cast<long>(whole - 12), 12, 0);

    AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(remove_index_entry(area, c.removed), 0);
    EXPECT_EQ(read_file(base + ".sqi"), expected);
    EXPECT_EQ(remove_index_entry(area, c.live + c.zeros), -1);  // not there
    EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
    ASSERT_EQ(area->ops.close_area(area), 0);
  }
}

TEST(SquishIndexFile, ZeroEntryOnFileCountsAsNone) {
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
  EXPECT_EQ(read_index_entry(area, 2, entry), -1);  // beyond the file
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

long peak_resident_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An index of two million entries (24 MB) whose UIDs stop rising in the
// middle, so that a lookup walks it: locking the area, looking UIDs up,
// deleting the first message (which moves every entry) and unlocking
// raise the peak memory of the process by far less than the index holds.
// Measured in a child process, whose peak starts from the open.
TEST(SquishIndexFile, MemoryStaysBoundedWhateverTheIndexSize) {
  TempDir dir;
  std::string base = dir.path() + "/large";
  write_numbered_base(base, 3);
  const uint32_t count = 2000000;
  std::vector<uint8_t> index = read_file(base + ".sqi");
  const uint32_t last_frame = get_u32(index.data() + 24);
  index.resize(size_t{count} * 12);
  for (uint32_t i = 3; i < count; ++i) {
    put_u32(index.data() + size_t{i} * 12, last_frame);
    put_u32(index.data() + size_t{i} * 12 + 4, i == count / 2 ? 7 : i + 1);
  }
  write_file(base + ".sqi", index);
  index.clear();
  index.shrink_to_fit();
  std::vector<uint8_t> data = read_file(base + ".sqd");
  put_u32(data.data() + 4, count);
  put_u32(data.data() + 8, count);
  put_u32(data.data() + 20, count + 1);
  write_file(base + ".sqd", data);

  pid_t pid = fork();
  if (pid == 0) {
    AreaHandle* area = open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
    if (area == nullptr) _exit(2);
    const long before = peak_resident_kb();
    if (area->ops.lock_area(area) != 0) _exit(3);
    if (area->ops.uid_to_number(area, count - 10, UID_EXACT) != count - 10) _exit(4);
    if (area->ops.uid_to_number(area, count + 5, UID_PREVIOUS) != count) _exit(5);
    if (area->ops.kill_message(area, 1) != 0) _exit(6);
    if (area->ops.unlock_area(area) != 0) _exit(7);
    if (area->ops.uid_to_number(area, count - 10, UID_EXACT) != count - 11) _exit(8);
    const long grown = peak_resident_kb() - before;
    area->ops.close_area(area);
    _exit(grown < 4 * 1024 ? 0 : 9);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "9: the peak grew by 4 MB or more";
  std::vector<uint8_t> after = read_file(base + ".sqi");
  ASSERT_EQ(after.size(), size_t{count} * 12);
  EXPECT_EQ(get_u32(after.data() + 4), 2u);
  EXPECT_EQ(get_u32(after.data() + size_t{count - 2} * 12 + 4), count);
  EXPECT_EQ(get_u32(after.data() + size_t{count - 1} * 12 + 4), 0u);
}

}  // namespace
}  // namespace tavo
