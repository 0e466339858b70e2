// Faults the Squish store guards against: a large index, the lock across
// the reopen of a first write, a data file whose index is missing, a first
// write that fails part-way, and damaged bases of every kind. Each case
// here fails on a store that lacks the guard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "squish/squish_fixture.h"
#include "squish/squish_state.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

AreaHandle* open_squish(const std::string& base, uint16_t mode = AREA_OPEN_EXISTING) {
  return open_area(base, mode, AREA_TYPE_SQUISH);
}

TEST(SquishLargeBase, HundredThousandMessagesLockFindAndDelete) {
  TempDir dir;
  std::string base = dir.path() + "/big";
  const uint32_t count = 100000;
  write_numbered_base(base, count);
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ops.uid_to_number(area, 99999, UID_EXACT), 99999u);  // unlocked: loads and drops
  ASSERT_EQ(area->ops.lock_area(area), 0);
  EXPECT_EQ(area->ops.uid_to_number(area, 77777, UID_EXACT), 77777u);
  ASSERT_EQ(area->ops.kill_message(area, 50000), 0);
  for (int n = 0; n < 20; ++n) ASSERT_EQ(add_message(area, "Joe", "new"), 0);  // grows the copy
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  EXPECT_EQ(area->message_count, count + 19);
  EXPECT_EQ(area->ops.uid_to_number(area, 50001, UID_EXACT), 50000u);
  EXPECT_EQ(area->ops.uid_to_number(area, count + 20, UID_EXACT), count + 19);
  ASSERT_EQ(area->ops.kill_message(area, 1), 0);  // unlocked kill loads the whole index
  EXPECT_EQ(message_text(area, 1), "text 2");
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

// Another program put new files under the base's names (a base packed
// anew): the files are opened again before the lock is taken, so the lock
// is held on the files that now have the names.
TEST(SquishWriteLock, HeldOnTheReopenedDescriptor) {
  TempDir dir;
  std::string base = dir.path() + "/lock";
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE);
  ASSERT_NE(area, nullptr);
  raw_base_of(2).write(base + "-new");
  ASSERT_TRUE(rename_file(base + "-new.sqd", base + ".sqd"));
  ASSERT_TRUE(rename_file(base + "-new.sqi", base + ".sqi"));
  bool taken = false;
  ASSERT_EQ(prepare_unlocked_write(area, taken), 0);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(lock_is_free(base + ".sqd"));
  EXPECT_EQ(area->message_count, 2u);  // the header of the new files
  release_area_lock(area);
  EXPECT_TRUE(lock_is_free(base + ".sqd"));
  ASSERT_EQ(area->ops.close_area(area), 0);
}

TEST(SquishWriteLock, MaxMessagesDeletionsDoNotDropTheWritersLock) {
  TempDir dir;
  std::string base = dir.path() + "/limit";
  RawBase raw = raw_base_of(3);
  raw.max_messages = 3;
  raw.write(base);
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  bool taken = false;
  ASSERT_EQ(prepare_unlocked_write(area, taken), 0);
  ASSERT_TRUE(taken);
  ASSERT_EQ(area->ops.lock_area(area), 0);  // what the max_messages rule does inside a write
  ASSERT_EQ(area->ops.kill_message(area, 1), 0);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  EXPECT_FALSE(lock_is_free(base + ".sqd"));
  release_area_lock(area);
  EXPECT_TRUE(lock_is_free(base + ".sqd"));
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base), "");
}

TEST(SquishMissingIndex, ExistingDataFileIsNeverOverwritten) {
  TempDir dir;
  std::string base = dir.path() + "/orphan";
  raw_base_of(3).write(base);
  std::vector<uint8_t> data = read_file(base + ".sqd");
  ASSERT_TRUE(remove_file(base + ".sqi"));
  EXPECT_EQ(open_squish(base, AREA_OPEN_CREATE_IF_MISSING), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(read_file(base + ".sqd"), data);
  EXPECT_FALSE(path_exists(base + ".sqi"));
  EXPECT_EQ(open_squish(base, AREA_OPEN_EXISTING), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
}

// For a child process: opens the base, then limits the length its files
// may reach to `limit` bytes (SIGXFSZ ignored, so a write past it fails
// with EFBIG). nullptr when either fails.
AreaHandle* open_with_file_limit(const std::string& base, uint64_t limit) {
  signal(SIGXFSZ, SIG_IGN);
  AreaHandle* area = open_squish(base);
  rlimit small{limit, limit};
  return area != nullptr && setrlimit(RLIMIT_FSIZE, &small) == 0 ? area : nullptr;
}

// Writes one message in a child process whose files may not grow beyond
// `limit` bytes, so the text write fails as on a full disk. Exit 0 when the
// write reports -1 with ERR_NO_DISK_SPACE.
int write_with_file_limit(const std::string& base, uint64_t limit, uint32_t number, size_t text_size) {
  return in_child([&] {
    AreaHandle* area = open_with_file_limit(base, limit);
    if (area == nullptr) return 2;
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, number);
    if (message == nullptr) return 4;
    MessageHeader header = make_header("Joe", "big");
    std::string text(text_size, 't');
    int16_t result = area->ops.write_message(message, 0, &header, text.data(), static_cast<uint32_t>(text.size()),
                                             static_cast<uint32_t>(text.size()), 0, nullptr);
    if (result != -1) return 5;
    if (last_msg_error != ERR_NO_DISK_SPACE) return 6;
    area->ops.close_message(message);
    return area->ops.close_area(area) == 0 ? 0 : 7;
  });
}

TEST(SquishFailedWrite, TakenBackSoTheBaseIsAsBefore) {
  struct Case {
    const char* name;
    uint32_t number;  // 0: a new message; else the message replaced
  } cases[] = {{"new message", 0}, {"replacement", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir.path() + "/full";
    RawBase raw = raw_base_of(3);
    raw.base_name = base;
    raw.write(base);
    AreaHandle* area = open_squish(base);  // one kill makes a free chain to be restored too
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->ops.kill_message(area, 1), 0);
    ASSERT_EQ(area->ops.close_area(area), 0);
    std::vector<uint8_t> data = read_file(base + ".sqd"), index = read_file(base + ".sqi");
    EXPECT_EQ(write_with_file_limit(base, data.size() + 400, c.number, 5000), 0);
    EXPECT_EQ(read_file(base + ".sqd"), data);
    EXPECT_EQ(read_file(base + ".sqi"), index);
    EXPECT_EQ(check_squish_base(base), "");
  }
}

// After a first write was taken back, the handle holds no frame: appends
// and the close write nothing, so the data file stays at end_of_data and
// no byte lands in a frame another program may have appended since. The
// index write is made to fail by a header that counts messages the index
// file does not hold (an entry is never written past its end).
TEST(SquishFailedWrite, HandleOfATakenBackWriteWritesNothingMore) {
  TempDir dir;
  std::string base = dir.path() + "/noindex";
  RawBase raw = raw_base_of(0);
  raw.base_name = base;
  raw.message_count = raw.high_number = 5;
  raw.write(base);
  std::vector<uint8_t> data = read_file(base + ".sqd");
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  MessageHeader header = make_header("Joe", "s");
  EXPECT_EQ(area->ops.write_message(message, 0, &header, "0123456789", 10, 100, 0, nullptr), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(read_file(base + ".sqd"), data);
  area->ops.write_message(message, 1, nullptr, "more text", 9, 0, 0, nullptr);
  EXPECT_EQ(area->ops.close_message(message), 0);
  EXPECT_EQ(area->message_count, 5u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(base + ".sqd"), data);
  EXPECT_TRUE(read_file(base + ".sqi").empty());
  EXPECT_FALSE(path_exists(base + ".sqr"));
}

// A new frame at the end of the data file takes its whole space at the
// first write: where the disk cannot hold the frame the first write fails
// and is taken back, and once it succeeded no append or close can leave
// the file shorter than end_of_data. A frame from the free chain lies in
// the file already and needs no room. Each case writes a 10-byte start of a
// 5000-byte text, then appends the rest, in a child whose files may not
// grow beyond `room` bytes past the data file's length.
TEST(SquishFailedWrite, NewFrameTakesItsSpaceAtTheFirstWrite) {
  struct Case {
    const char* name;
    uint64_t room;
    bool free_frame;     // a killed 5000-byte message leaves a frame to reuse
    int16_t first_write;  // what the first write reports
  } cases[] = {{"no room for the frame", 400, false, -1},
               {"room for the frame", 28 + 238 + 5000, false, 0},
               {"free frame, no room at all", 0, true, 0}};
  const std::string text(5000, 't');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir.path() + "/grow";
    RawBase raw = raw_base_of(3);
    raw.base_name = base;
    raw.write(base);
    if (c.free_frame) {
      AreaHandle* area = open_squish(base);
      ASSERT_NE(area, nullptr);
      ASSERT_EQ(add_message(area, "Joe", text), 0);
      ASSERT_EQ(area->ops.kill_message(area, 4), 0);
      ASSERT_EQ(area->ops.close_area(area), 0);
    }
    std::vector<uint8_t> data = read_file(base + ".sqd"), index = read_file(base + ".sqi");
    const uint64_t limit = data.size() + c.room;
    int code = in_child([&] {
      AreaHandle* area = open_with_file_limit(base, limit);
      if (area == nullptr) return 2;
      MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
      if (message == nullptr) return 4;
      MessageHeader header = make_header("Joe", "grown");
      int16_t first = area->ops.write_message(message, 0, &header, text.data(), 10, 5000, 0, nullptr);
      if (first != c.first_write) return 5;
      if (first == -1 && last_msg_error != ERR_NO_DISK_SPACE) return 6;
      if (first == 0) {
        if (squish_state(area).data_file.size() != squish_state(area).end_of_data) return 7;
        if (area->ops.write_message(message, 1, nullptr, text.data() + 10, 4990, 5000, 0, nullptr) != 0) {
          return 8;
        }
      }
      if (area->ops.close_message(message) != 0) return 9;
      return area->ops.close_area(area) == 0 ? 0 : 10;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(check_squish_base(base), "");
    AreaHandle* area = open_squish(base);
    ASSERT_NE(area, nullptr);
    if (c.first_write == 0) {
      ASSERT_EQ(area->message_count, 4u);
      EXPECT_EQ(message_text(area, 4), text);
    } else {
      EXPECT_EQ(area->message_count, 3u);
    }
    ASSERT_EQ(area->ops.close_area(area), 0);
    if (c.first_write != 0) {
      EXPECT_EQ(read_file(base + ".sqd"), data);
      EXPECT_EQ(read_file(base + ".sqi"), index);
    }
  }
}

// A deletion one of whose writes fails (a file size limit below message
// 3's frame, so that only the link of message 3 back to message 2 cannot
// be written): it reports the failure with its cause and changes nothing
// more, its marker stays, and the next taker of the lock repairs the base,
// which then holds messages 1, 3 and 4 and perhaps 2, never half of a
// deletion. When the area is locked, unlock_area reports the failure too.
TEST(SquishFailedDelete, StopsAtTheFailedWriteAndIsRepairedNextTime) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    TempDir dir;
    std::string base = dir.path() + "/cut";
    RawBase raw = raw_base_of(4);
    raw.base_name = base;
    raw.write(base);
    const uint64_t limit = raw.frames[2].first + 2;
    int code = in_child([&] {
      AreaHandle* area = open_with_file_limit(base, limit);
      if (area == nullptr) return 2;
      if (locked && area->ops.lock_area(area) != 0) return 4;
      last_msg_error = ERR_NONE;
      if (area->ops.kill_message(area, 2) != -1) return 5;
      if (last_msg_error != ERR_NO_DISK_SPACE) return 6;
      if (!path_exists(base + ".sqr")) return 7;
      // Locked, nothing more is changed before the repair; unlocked, the
      // next change takes the lock anew and repairs first.
      if (add_message(area, "Joe", "later") != -1) return 8;
      if (locked && area->ops.unlock_area(area) != -1) return 9;
      if (locked && !path_exists(base + ".sqr")) return 10;
      return area->ops.close_area(area) == 0 ? 0 : 11;
    });
    EXPECT_EQ(code, 0);
    AreaHandle* area = open_squish(base);
    ASSERT_NE(area, nullptr);
    std::vector<std::string> texts;
    for (uint32_t n = 1; n <= area->message_count; ++n) texts.push_back(message_text(area, n));
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_TRUE(texts == (std::vector<std::string>{"text 1", "text 3", "text 4"}) ||
                texts == (std::vector<std::string>{"text 1", "text 2", "text 3", "text 4"}));
    EXPECT_EQ(check_squish_base(base), "");
    EXPECT_FALSE(path_exists(base + ".sqr"));
  }
}

// ---- Damaged bases ----

class SquishDamaged : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.path() + "/bad";
    raw_ = raw_base_of(3);
    raw_.base_name = base_;
  }
  // Opens the base as changed; the test then looks at what the store makes of it.
  AreaHandle* open() {
    raw_.write(base_);
    return open_squish(base_);
  }
  uint32_t frame(size_t i) const { return raw_.frames[i].first; }
  RawFrame& raw_frame(size_t i) { return raw_.frames[i].second; }

  TempDir dir_;
  std::string base_;
  RawBase raw_;
};

TEST_F(SquishDamaged, DataFileShorterThanItsHeader) {
  write_file(base_ + ".sqd", std::vector<uint8_t>(255, 0));
  write_file(base_ + ".sqi", {});
  EXPECT_EQ(open_squish(base_), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
}

TEST_F(SquishDamaged, OpeningBadFramesFailsWithBadFile) {
  struct Case {
    const char* name;
    void (*damage)(RawBase&);
  } cases[] = {
      {"wrong frame_id", [](RawBase& b) { b.frames[1].second.id = 0x12345678; }},
      {"frame_length past the file", [](RawBase& b) { b.frames[2].second.frame_length = 0x7FFFFFF0; }},
      {"message_length above frame_length",
       [](RawBase& b) { b.frames[1].second.message_length = b.frames[1].second.frame_length + 1; }},
      {"message_length below the header", [](RawBase& b) { b.frames[1].second.message_length = 100; }},
      {"control_size past the message", [](RawBase& b) { b.frames[1].second.control_size = 0xFFFFFF00; }},
      {"index entry past the end", [](RawBase& b) { b.index[1][0] = 0x7FFFFF00; }},
      {"index entry inside the base header", [](RawBase& b) { b.index[1][0] = 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raw_ = raw_base_of(3);
    raw_.base_name = base_;
    c.damage(raw_);
    AreaHandle* area = open();
    ASSERT_NE(area, nullptr);
    bool any_failed = false;
    for (uint32_t n : {2, 1, 3}) {  // 2 and 3 are found through the index, 1 by the chain
      MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, n);
      if (message == nullptr) {
        EXPECT_EQ(last_msg_error, ERR_BAD_FILE) << n;
        any_failed = true;
      } else {
        EXPECT_LE(area->ops.text_length(message), 64u);  // never a length a caller would choke on
        area->ops.close_message(message);
      }
    }
    EXPECT_TRUE(any_failed);
    ASSERT_EQ(area->ops.close_area(area), 0);
  }
}

TEST_F(SquishDamaged, TruncatedMidFrame) {
  std::vector<uint8_t> data = raw_.data_bytes();
  data.resize(frame(2) + 40);
  write_file(base_ + ".sqd", data);
  write_file(base_ + ".sqi", raw_.index_bytes());
  AreaHandle* area = open_squish(base_);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_text(area, 2), "text 2");
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ, 3), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(area->ops.kill_message(area, 3), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

// A data file cut short by another program after the store last took its
// length: a frame that lay inside the file as the store knew it is checked
// against that length, so the bytes that are gone must show as a short
// read, ERR_BAD_FILE, and never as a message; and rewriting a message whose
// bytes are gone must not make the file grow again.
TEST_F(SquishDamaged, FileCutShortAfterItsLengthWasTaken) {
  struct Case {
    const char* name;
    uint32_t cut;  // bytes of message 2's frame left
    bool opens, header_reads;
  };
  const Case cases[] = {
      {"inside the frame header", 10, false, false},
      {"inside the message header", 28 + 100, true, false},
      {"inside the text", 28 + 238 + 2, true, true},
  };
  // The last frame is longer than what an open reads with the frame
  // header, so opening its message makes the store take the file's length.
  raw_frame(2).frame_length += 5000;
  raw_.end_of_data += 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHandle* area = open();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(message_text(area, 3), "text 3");
    MessageHandle* opened_before = area->ops.open_message(area, MSG_OPEN_READ, 2);
    ASSERT_NE(opened_before, nullptr);
    const uint64_t cut = uint64_t{frame(1)} + c.cut;
    std::filesystem::resize_file(base_ + ".sqd", cut);

    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 2);
    if (!c.opens) {
      EXPECT_EQ(message, nullptr);
      EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
    } else {
      ASSERT_NE(message, nullptr);
      MessageHeader header;
      last_msg_error = ERR_NONE;
      EXPECT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), c.header_reads ? 0 : -1);
      EXPECT_EQ(last_msg_error, c.header_reads ? ERR_NONE : ERR_BAD_FILE);
      char text[16] = {};
      EXPECT_EQ(area->ops.read_message(message, nullptr, 0, sizeof text, text, 0, nullptr), -1);
      EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
      area->ops.close_message(message);
    }
    // Marking the message opened before the cut as received writes nothing.
    if (!c.header_reads) {
      MessageHeader received = make_header("user 2", "", ATTR_RECEIVED);
      last_msg_error = ERR_NONE;
      EXPECT_EQ(area->ops.write_message(opened_before, 0, &received, nullptr, 0, 0, 0, nullptr), -1);
      EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
      EXPECT_EQ(std::filesystem::file_size(base_ + ".sqd"), cut);
    }
    area->ops.close_message(opened_before);
    ASSERT_EQ(area->ops.close_area(area), 0);
  }
}

TEST_F(SquishDamaged, CyclicFreeChainEndsTheWriteWithBadFile) {
  // Messages 1 and 3 become free frames linked to each other both ways.
  raw_frame(0).type = raw_frame(2).type = 1;
  raw_frame(0).prev = raw_frame(2).next = frame(2);
  raw_frame(0).next = raw_frame(2).prev = frame(0);
  raw_frame(1).next = raw_frame(1).prev = 0;
  raw_.first_frame = raw_.last_frame = frame(1);
  raw_.first_free = frame(0);
  raw_.last_free = frame(2);
  raw_.index = {{frame(1), 2, 0}};
  raw_.message_count = raw_.high_number = 1;
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  std::vector<uint8_t> before = read_file(base_ + ".sqd");
  EXPECT_EQ(add_message(area, "Joe", std::string(1000, 'x')), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(area->message_count, 1u);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(base_ + ".sqd"), before);
}

TEST_F(SquishDamaged, MessageCountLargerThanTheIndex) {
  raw_.message_count = raw_.high_number = 1000000;
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ops.uid_to_number(area, 999, UID_EXACT), 0u);
  EXPECT_EQ(area->ops.uid_to_number(area, 999, UID_PREVIOUS), 3u);
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ, 500), nullptr);
  EXPECT_EQ(area->ops.kill_message(area, 500), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  EXPECT_EQ(area->ops.kill_message(area, 500), -1);
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ, 500), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  EXPECT_EQ(message_text(area, 3), "text 3");
  // A new message would go to the place the count claims: refused, and the
  // index file does not grow to it, locked or not.
  EXPECT_EQ(add_message(area, "Joe", "new"), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  EXPECT_EQ(add_message(area, "Joe", "new"), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(base_ + ".sqi").size(), 3 * 12u);
}

TEST_F(SquishDamaged, IndexPointingAtAFreeFrameIsNotKilledTwice) {
  raw_frame(2).type = 1;  // message 3's frame claims to be free, but no chain holds it
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ops.kill_message(area, 3), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 3);
  ASSERT_NE(message, nullptr);
  char text[16];
  EXPECT_EQ(area->ops.read_message(message, nullptr, 0, sizeof text, text, 0, nullptr), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  area->ops.close_message(message);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

TEST_F(SquishDamaged, FreeChainEntryThatIsNoFreeFrameIsNotReused) {
  raw_.first_free = raw_.last_free = frame(1);  // a live message listed as free
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(add_message(area, "Joe", "new"), 0);
  EXPECT_EQ(message_text(area, 2), "text 2");
  EXPECT_EQ(message_text(area, 4), "new");
  ASSERT_EQ(area->ops.close_area(area), 0);
}

}  // namespace
}  // namespace tavo
