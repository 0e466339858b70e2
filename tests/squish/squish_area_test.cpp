// Squish areas: the new-base bytes against the tables, bases built byte by
// byte and read through the store, the open modes, what counts as a base
// file, letter case of the file names, the header merge and the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/filesystem.h"
#include "squish/name_hash.h"
#include "squish/squish_fixture.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

AreaHandle* open_squish(const std::string& base, uint16_t mode) {
  return open_area(base, mode, AREA_TYPE_SQUISH);
}

TEST(SquishArea, NewBaseIsTheTableDefaults) {
  TempDir dir;
  std::string base = dir.path() + "/new";
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->store_type, 2);
  EXPECT_EQ(area->record_length, 36);
  EXPECT_EQ(area->header_length, 238);
  ASSERT_EQ(area->ops.close_area(area), 0);
  std::vector<uint8_t> expected(256, 0);
  put_u16(expected.data(), 256);
  put_u32(expected.data() + 20, 1);
  for (size_t i = 0; i < base.size(); ++i) expected[24 + i] = static_cast<uint8_t>(base[i]);
  put_u32(expected.data() + 120, 256);
  put_u16(expected.data() + 130, 28);
  EXPECT_EQ(read_file(base + ".sqd"), expected);
  EXPECT_TRUE(read_file(base + ".sqi").empty());
  EXPECT_EQ(area_exists(base, AREA_TYPE_SQUISH), 1);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishArea, ReadsABaseBuiltFromTheTables) {
  TempDir dir;
  std::string base = dir.path() + "/raw";
  RawBase raw;
  // Message 1 at 256 with control "\x01X\0", message 2 behind a free frame.
  RawFrame one;
  one.contents = raw_message("Joe Sysop", std::string("\x01X\0", 3), "first text");
  one.message_length = one.frame_length = static_cast<uint32_t>(one.contents.size());
  one.control_size = 3;
  uint32_t free_at = 256 + 28 + one.frame_length;
  RawFrame hole;
  hole.type = 1;
  hole.frame_length = 40;
  hole.message_length = 0;
  uint32_t two_at = free_at + 28 + 40;
  RawFrame two;
  two.contents = raw_message("Ann", "", "second");
  two.message_length = static_cast<uint32_t>(two.contents.size());
  two.frame_length = two.message_length + 10;  // a reused frame, longer than its message
  one.next = two_at;
  two.prev = 256;
  raw.frames = {{256, one}, {free_at, hole}, {two_at, two}};
  raw.message_count = raw.high_number = 2;
  raw.next_uid = 8;
  raw.first_frame = 256;
  raw.last_frame = two_at;
  raw.first_free = raw.last_free = free_at;
  raw.end_of_data = two_at + 28 + two.frame_length;
  raw.index = {{256, 3, squish_hash("Joe Sysop")}, {two_at, 7, squish_hash("Ann")}, {0, 0, 0}};
  raw.write(base);
  ASSERT_EQ(check_squish_base(base), "");

  AreaHandle* area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 2u);
  EXPECT_EQ(message_text(area, 1), "first text");
  EXPECT_EQ(message_to(area, 1), "Joe Sysop");
  EXPECT_EQ(message_text(area, 2), "second");
  EXPECT_EQ(area->ops.number_to_uid(area, 2), 7u);
  EXPECT_EQ(area->ops.uid_to_number(area, 3, UID_EXACT), 1u);
  // The next message reuses the free frame only if it fits: 40 bytes do not.
  ASSERT_EQ(add_message(area, "Bob", "third"), 0);
  EXPECT_EQ(area->ops.number_to_uid(area, 3), 8u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
  std::vector<uint8_t> index = read_file(base + ".sqi");
  ASSERT_EQ(index.size(), 36u);  // the zero place was taken, not appended behind
  EXPECT_EQ(get_u32(index.data() + 24), raw.end_of_data);
}

// Other programs may leave the message lengths of a free frame at 0; only
// its place in the file matters for reusing it.
TEST(SquishArea, FreeFrameWithoutMessageLengthsIsReused) {
  TempDir dir;
  std::string base = dir.path() + "/free";
  RawBase raw = raw_base_of(2);
  raw.base_name = base;
  uint32_t free_at = raw.end_of_data;
  RawFrame hole;
  hole.type = 1;
  hole.frame_length = 400;
  raw.frames.emplace_back(free_at, hole);
  raw.first_free = raw.last_free = free_at;
  raw.end_of_data = free_at + 28 + 400;
  raw.write(base);
  AreaHandle* area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  last_msg_error = ERR_NO_MEMORY;
  ASSERT_EQ(add_message(area, "Bob", "fits"), 0);
  EXPECT_EQ(last_msg_error, ERR_NO_MEMORY);  // a success leaves the code alone
  ASSERT_EQ(area->ops.close_area(area), 0);
  std::vector<uint8_t> data = read_file(base + ".sqd");
  EXPECT_EQ(data.size(), raw.end_of_data);
  EXPECT_EQ(get_u32(read_file(base + ".sqi").data() + 24), free_at);
  EXPECT_EQ(get_u32(data.data() + 112), 0u);  // the free chain is empty now
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishArea, HeaderReadForcesNulsAndStripsControls) {
  TempDir dir;
  std::string base = dir.path() + "/names";
  RawBase raw = raw_base_of(1);
  std::vector<uint8_t>& contents = raw.frames[0].second.contents;
  for (size_t i = 4; i < 4 + 36; ++i) contents[i] = 'f';  // from_name without a NUL
  contents[40] = 'J';
  contents[41] = 0x07;
  contents[42] = 'e';
  contents[43] = 0;
  raw.write(base);
  AreaHandle* area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  EXPECT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(header.from_name, std::string(35, 'f'));
  EXPECT_EQ(header.to_name, "J e");
  area->ops.close_message(message);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

TEST(SquishArea, OpenModes) {
  TempDir dir;
  std::string base = dir.path() + "/modes";
  EXPECT_EQ(open_squish(base, AREA_OPEN_EXISTING), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(area_exists(base, AREA_TYPE_SQUISH), 0);

  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(add_message(area, "Joe", "kept"), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);

  area = open_squish(base, AREA_OPEN_CREATE_IF_MISSING);  // existing: opened, not emptied
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 1u);
  ASSERT_EQ(area->ops.close_area(area), 0);

  area = open_squish(base, AREA_OPEN_CREATE);  // empties both files
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 0u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(base + ".sqd").size(), 256u);
  EXPECT_TRUE(read_file(base + ".sqi").empty());
}

// Base files are regular files, or symbolic links to one. A named pipe, a
// device or a link to nowhere is no base file: the open fails at once, in
// every mode, and no file is made, here or where a link points.
TEST(SquishArea, OnlyRegularFilesAreBaseFiles) {
  struct Case {
    const char* name;
    const char* file;  // ".sqd" or ".sqi", made into what the case says
    int kind;          // 0 a named pipe, 1 a link to /dev/null, 2 a link to nowhere
  } cases[] = {{"data file a named pipe", ".sqd", 0}, {"index a named pipe", ".sqi", 0},
               {"data file a link to a device", ".sqd", 1}, {"index a link to a device", ".sqi", 1},
               {"data file a link to nowhere", ".sqd", 2}, {"index a link to nowhere", ".sqi", 2}};
  for (const Case& c : cases) {
    for (uint16_t mode : {AREA_OPEN_EXISTING, AREA_OPEN_CREATE_IF_MISSING, AREA_OPEN_CREATE}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      TempDir dir;
      std::string base = dir.path() + "/odd";
      raw_base_of(2).write(base);
      const std::string odd = base + c.file;
      ASSERT_TRUE(remove_file(odd));
      const int made = c.kind == 0   ? mkfifo(odd.c_str(), 0644)
                       : c.kind == 1 ? symlink("/dev/null", odd.c_str())
                                     : symlink((dir.path() + "/made").c_str(), odd.c_str());
      ASSERT_EQ(made, 0);
      EXPECT_EQ(open_squish(base, mode), nullptr);
      EXPECT_FALSE(path_exists(dir.path() + "/made"));
    }
  }
}

TEST(SquishArea, FilesAreFoundRegardlessOfLetterCase) {
  TempDir dir;
  raw_base_of(2).write(dir.path() + "/UPPER");
  ASSERT_TRUE(rename_file(dir.path() + "/UPPER.sqd", dir.path() + "/UPPER.SQD"));
  ASSERT_TRUE(rename_file(dir.path() + "/UPPER.sqi", dir.path() + "/UPPER.SQI"));
  std::string base = dir.path() + "/upper";
  EXPECT_EQ(area_exists(base, AREA_TYPE_SQUISH), 1);
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 2u);
  ASSERT_EQ(add_message(area, "Joe", "three"), 0);  // the write reopens the same files
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_FALSE(path_exists(base + ".sqd"));
  EXPECT_EQ(check_squish_base(dir.path() + "/UPPER"), "");
  // A base made new gets the exact lower-case extensions.
  area = open_squish(dir.path() + "/Fresh", AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_TRUE(path_exists(dir.path() + "/Fresh.sqd"));
  EXPECT_TRUE(path_exists(dir.path() + "/Fresh.sqi"));
}

TEST(SquishArea, BaseNameFollowsThePathUnlessOnlyTheCaseDiffers) {
  TempDir dir;
  std::string base = dir.path() + "/named";
  RawBase raw = raw_base_of(1);
  raw.base_name = dir.path() + "/NAMED";
  raw.write(base);
  AreaHandle* area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(get_text(read_file(base + ".sqd").data() + 24, 80), dir.path() + "/NAMED");

  raw.base_name = "C:\\MSG\\OTHER";
  raw.write(base);
  area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(add_message(area, "Joe", "two"), 0);  // and the files stay reachable
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(get_text(read_file(base + ".sqd").data() + 24, 80), base);
  EXPECT_EQ(check_squish_base(base), "");
}

// The header merge at close: what this handle changed wins, what only the
// other program changed is kept, and the reserved bytes are written as zeros.
TEST(SquishArea, HeaderMergeKeepsTheOtherProgramsFields) {
  TempDir dir;
  std::string base = dir.path() + "/merge";
  RawBase raw = raw_base_of(3);
  raw.base_name = base;
  raw.write(base);
  std::vector<uint8_t> data = read_file(base + ".sqd");
  data[2] = 0xAA;    // reserved
  data[200] = 0xBB;  // reserved
  write_file(base + ".sqd", data);
  AreaHandle* area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.set_high_water(area, 2), 0);
  // Meanwhile another program changes the header on disk.
  data = read_file(base + ".sqd");
  put_u32(data.data() + 16, 3);    // high_water, which this handle changed too
  put_u32(data.data() + 124, 50);  // max_messages
  put_u32(data.data() + 12, 1);    // skip_count
  put_u16(data.data() + 128, 30);  // keep_days
  write_file(base + ".sqd", data);
  ASSERT_EQ(area->ops.close_area(area), 0);
  data = read_file(base + ".sqd");
  EXPECT_EQ(get_u32(data.data() + 16), 2u);
  EXPECT_EQ(get_u32(data.data() + 124), 50u);
  EXPECT_EQ(get_u32(data.data() + 12), 1u);
  EXPECT_EQ(get_u16(data.data() + 128), 30u);
  EXPECT_EQ(get_u32(data.data() + 4), 3u);
  EXPECT_EQ(get_u16(data.data() + 2), 0u);
  for (size_t i = 132; i < 256; ++i) EXPECT_EQ(data[i], 0) << i;
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishArea, CloseWithAnOpenMessageIsRefusedThenSucceeds) {
  TempDir dir;
  std::string base = dir.path() + "/open";
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(add_message(area, "Joe", "x"), 0);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(area->ops.close_area(area), -1);
  EXPECT_EQ(last_msg_error, ERR_MESSAGES_OPEN);
  EXPECT_EQ(area->ops.close_message(message), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishArea, LockDefersHeaderWritesUntilUnlock) {
  TempDir dir;
  std::string base = dir.path() + "/lock";
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ops.unlock_area(area), -1);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  EXPECT_EQ(area->locked, 1);
  ASSERT_EQ(add_message(area, "Joe", "one"), 0);
  ASSERT_EQ(add_message(area, "Joe", "two"), 0);
  EXPECT_EQ(get_u32(read_file(base + ".sqd").data() + 4), 0u);
  EXPECT_EQ(read_file(base + ".sqi").size(), 24u);  // the index is written as it changes
  EXPECT_EQ(area->ops.uid_to_number(area, 2, UID_EXACT), 2u);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  EXPECT_EQ(get_u32(read_file(base + ".sqd").data() + 4), 2u);
  EXPECT_EQ(read_file(base + ".sqi").size(), 24u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishArea, BadHandlesFailTheCheck) {
  AreaHandle closed;
  closed.id = 0;
  for (AreaHandle* area : {static_cast<AreaHandle*>(nullptr), &closed}) {
    last_msg_error = ERR_NONE;
    TempDir dir;
    AreaHandle* real = open_squish(dir.path() + "/b", AREA_OPEN_CREATE);
    ASSERT_NE(real, nullptr);
    const AreaOps& ops = real->ops;
    EXPECT_EQ(ops.close_area(area), -1);
    EXPECT_EQ(ops.open_message(area, MSG_OPEN_READ, 1), nullptr);
    EXPECT_EQ(ops.kill_message(area, 1), -1);
    EXPECT_EQ(ops.lock_area(area), -1);
    EXPECT_EQ(ops.unlock_area(area), -1);
    EXPECT_EQ(ops.number_to_uid(area, 1), 0xFFFFFFFFu);
    EXPECT_EQ(ops.uid_to_number(area, 1, UID_EXACT), 0u);
    EXPECT_EQ(ops.get_high_water(area), 0u);
    EXPECT_EQ(ops.set_high_water(area, 1), 0);
    EXPECT_EQ(ops.close_message(nullptr), -1);
    EXPECT_EQ(ops.set_position(nullptr, 1), -1);
    EXPECT_EQ(ops.get_position(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ops.read_message(nullptr, nullptr, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(ops.write_message(nullptr, 0, nullptr, nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(last_msg_error, ERR_BAD_HANDLE);
    ASSERT_EQ(ops.close_area(real), 0);
  }
}

// Numbers next to the current one follow the chain links, not the index;
// a link that leads back to the current frame is refused.
// A number is its index entry: the chain link to a neighbouring number is
// followed only where the index names the same frame; the special moves
// follow the links.
TEST(SquishArea, NeighbourNumbersFollowTheChainLinksTheIndexConfirms) {
  TempDir dir;
  std::string base = dir.path() + "/links";
  RawBase raw = raw_base_of(3);
  raw.base_name = base;
  raw.index[1] = {raw.index[0][0], 2, 0};  // message 2's entry names message 1's frame
  raw.write(base);
  AreaHandle* area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_text(area, 1), "text 1");
  EXPECT_EQ(message_text(area, 2), "text 1");  // current + 1: the link leads elsewhere, the index holds
  EXPECT_EQ(message_text(area, 1), "text 1");
  EXPECT_EQ(message_text(area, MSG_NEXT), "text 2");  // the link
  EXPECT_EQ(message_text(area, 3), "text 3");
  EXPECT_EQ(message_text(area, 1), "text 1");
  ASSERT_EQ(area->ops.close_area(area), 0);

  // Message 2's next link points at itself.
  raw = raw_base_of(3);
  raw.base_name = base;
  raw.frames[1].second.next = raw.frames[1].first;
  raw.write(base);
  area = open_squish(base, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_text(area, 2), "text 2");
  EXPECT_EQ(message_text(area, MSG_NEXT), "<none>");
  EXPECT_EQ(last_msg_error, ERR_BAD_ARGUMENT);
  EXPECT_EQ(area->current_number, 2u);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

TEST(SquishFixture, FastBuilderMakesTheSameBytes) {
  TempDir dir;
  raw_base_of(5).write(dir.path() + "/slow");
  write_numbered_base(dir.path() + "/fast", 5);
  EXPECT_EQ(read_file(dir.path() + "/slow.sqd"), read_file(dir.path() + "/fast.sqd"));
  EXPECT_EQ(read_file(dir.path() + "/slow.sqi"), read_file(dir.path() + "/fast.sqi"));
}

}  // namespace
}  // namespace tavo
