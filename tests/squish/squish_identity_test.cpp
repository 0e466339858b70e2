// Marks and deletions through an open handle, and the life of a new
// message: a stored message is found again by its UID under the lock and
// changed only while it is still the one read through the handle, whatever
// another program did to the base meanwhile; a mark writes the attribute
// field and the index entry's received bit alone; a new message holds the
// lock from its first write to its close and can be taken back whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "squish/name_hash.h"
#include "squish/squish_fixture.h"
#include "squish/squish_state.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

AreaHandle* open_squish(const std::string& base) { return open_area(base, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH); }

// Runs `body` on a handle of its own in another process, as another
// program would: 0 when it went through.
int in_other_process(const std::string& base, const std::function<bool(AreaHandle*)>& body) {
  return in_child([&] {
    AreaHandle* area = open_squish(base);
    if (area == nullptr) return 2;
    bool done = body(area);
    return area->ops.close_area(area) == 0 && done ? 0 : 3;
  });
}

std::vector<std::string> texts_of(const std::string& base) {
  std::vector<std::string> texts;
  AreaHandle* area = open_squish(base);
  if (area == nullptr) return {"<cannot open>"};
  for (uint32_t n = 1; n <= area->message_count; ++n) texts.push_back(message_text(area, n));
  area->ops.close_area(area);
  return texts;
}

bool mark_number(AreaHandle* area, uint32_t number, uint32_t attributes) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  if (message == nullptr) return false;
  bool marked = area->ops.write_attributes(message, attributes) == 0;
  return area->ops.close_message(message) == 0 && marked;
}

bool rewrite_to_name(AreaHandle* area, uint32_t number, const std::string& to) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  if (message == nullptr) return false;
  MessageHeader header;
  bool written = area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr) == 0;
  header.to_name = to;
  written = written && area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr) == 0;
  return area->ops.close_message(message) == 0 && written;
}

// Writes the base anew without its first message, as a packer does: new
// files, the same UIDs, other frame offsets, renamed over the old ones.
bool pack_without_first(AreaHandle* area) {
  const std::string base = squish_state(area).open_path;
  RawBase packed = raw_base_of(4);
  packed.frames.erase(packed.frames.begin());
  packed.index.erase(packed.index.begin());
  uint32_t offset = 256, prev = 0;
  for (size_t i = 0; i < packed.frames.size(); ++i) {
    packed.frames[i].first = offset;
    packed.frames[i].second.prev = prev;
    packed.index[i][0] = offset;
    prev = offset;
    offset += 28 + packed.frames[i].second.frame_length;
    packed.frames[i].second.next = i + 1 < packed.frames.size() ? offset : 0;
  }
  packed.message_count = packed.high_number = 3;
  packed.first_frame = 256;
  packed.last_frame = prev;
  packed.end_of_data = offset;
  packed.write(base + "-packed");
  return rename_file(base + "-packed.sqd", base + ".sqd") && rename_file(base + "-packed.sqi", base + ".sqi");
}

// What another program does to the base of four messages ("text 1" to
// "text 4") while this one has message 3 open, and what then comes of a
// deletion or a mark of message 3 through the open handle.
struct Meanwhile {
  const char* name;
  std::function<bool(AreaHandle*)> other;
  bool still_ours;  // the open message is still the one read
  std::vector<std::string> after_deletion;  // the texts after ours was deleted (or left alone)
};

const std::vector<Meanwhile>& meanwhile_cases() {
  static const std::vector<Meanwhile> cases = {
      {"nothing", [](AreaHandle*) { return true; }, true, {"text 1", "text 2", "text 4"}},
      {"an earlier message deleted", [](AreaHandle* a) { return a->ops.kill_message(a, 1) == 0; }, true,
       {"text 2", "text 4"}},
      {"a message added", [](AreaHandle* a) { return add_message(a, "Ann", "new") == 0; }, true,
       {"text 1", "text 2", "text 4", "new"}},
      {"the message deleted", [](AreaHandle* a) { return a->ops.kill_message(a, 3) == 0; }, false,
       {"text 1", "text 2", "text 4"}},
      {"the message deleted and one added in its frame",
       [](AreaHandle* a) { return a->ops.kill_message(a, 3) == 0 && add_message(a, "Ann", "text X") == 0; }, false,
       {"text 1", "text 2", "text 4", "text X"}},
      {"the message marked received", [](AreaHandle* a) { return mark_number(a, 3, ATTR_RECEIVED); }, false,
       {"text 1", "text 2", "text 3", "text 4"}},
      {"the message given another to-name", [](AreaHandle* a) { return rewrite_to_name(a, 3, "Someone"); }, false,
       {"text 1", "text 2", "text 3", "text 4"}},
      {"the base packed anew without message 1", [](AreaHandle* a) { return pack_without_first(a); }, false,
       {"text 2", "text 3", "text 4"}},
  };
  return cases;
}

// A base of four messages with message 3 open through `message`, and the
// other process's change made; `data` and `index` are the files after it.
struct OpenWhileChanged {
  explicit OpenWhileChanged(const Meanwhile& c) {
    raw_base_of(4).write(base);
    area = open_squish(base);
    if (area == nullptr) return;
    message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 3);
    changed = message != nullptr && message_text(area, 3) == "text 3" && in_other_process(base, c.other) == 0;
    data = read_file(base + ".sqd");
    index = read_file(base + ".sqi");
    last_msg_error = ERR_NONE;
  }
  bool unchanged_since() const { return read_file(base + ".sqd") == data && read_file(base + ".sqi") == index; }

  TempDir dir;
  std::string base = dir.path() + "/shared";
  AreaHandle* area = nullptr;
  MessageHandle* message = nullptr;
  bool changed = false;
  std::vector<uint8_t> data, index;
};

TEST(SquishOpenMessage, DeletionDeletesOnlyTheMessageRead) {
  for (const Meanwhile& c : meanwhile_cases()) {
    SCOPED_TRACE(c.name);
    OpenWhileChanged f(c);
    ASSERT_TRUE(f.changed);
    EXPECT_EQ(f.area->ops.kill_open_message(f.message), c.still_ours ? 0 : -1);
    EXPECT_EQ(last_msg_error, c.still_ours ? ERR_NONE : ERR_MESSAGE_CHANGED);
    EXPECT_TRUE(c.still_ours || f.unchanged_since());
    ASSERT_EQ(f.area->ops.close_area(f.area), 0);  // the handle was closed either way
    EXPECT_EQ(texts_of(f.base), c.after_deletion);
    EXPECT_EQ(check_squish_base(f.base), "");
  }
}

TEST(SquishOpenMessage, MarkMarksOnlyTheMessageRead) {
  for (const Meanwhile& c : meanwhile_cases()) {
    SCOPED_TRACE(c.name);
    OpenWhileChanged f(c);
    ASSERT_TRUE(f.changed);
    EXPECT_EQ(f.area->ops.write_attributes(f.message, ATTR_RECEIVED | ATTR_PRIVATE), c.still_ours ? 0 : -1);
    EXPECT_EQ(last_msg_error, c.still_ours ? ERR_NONE : ERR_MESSAGE_CHANGED);
    ASSERT_EQ(f.area->ops.close_message(f.message), 0);
    if (c.still_ours) {
      uint32_t number = f.area->ops.uid_to_number(f.area, 3, UID_EXACT);
      MessageHandle* again = f.area->ops.open_message(f.area, MSG_OPEN_READ, number);
      ASSERT_NE(again, nullptr);
      MessageHeader header;
      ASSERT_EQ(f.area->ops.read_message(again, &header, 0, 0, nullptr, 0, nullptr), 0);
      EXPECT_EQ(header.attributes, ATTR_RECEIVED | ATTR_PRIVATE);
      f.area->ops.close_message(again);
    } else {
      EXPECT_TRUE(f.unchanged_since());
    }
    ASSERT_EQ(f.area->ops.close_area(f.area), 0);
    EXPECT_EQ(check_squish_base(f.base), "");
  }
}

// A mark followed by a deletion through the same handle (what MOVE does):
// the mark is this handle's own change, so the deletion still finds the
// message it read.
TEST(SquishOpenMessage, MarkThenDeleteThroughOneHandle) {
  TempDir dir;
  std::string base = dir.path() + "/move";
  raw_base_of(3).write(base);
  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 2);
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(area->ops.write_attributes(message, ATTR_RECEIVED), 0);
  MessageHeader header;
  ASSERT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(header.attributes, ATTR_RECEIVED);
  EXPECT_EQ(area->ops.kill_open_message(message), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(texts_of(base), (std::vector<std::string>{"text 1", "text 3"}));
  EXPECT_EQ(check_squish_base(base), "");
}

// Deleting a message while other handles on it are open, by number or
// through one of the handles, whichever way it was opened (by number, or
// by following the chain from the message before).
TEST(SquishOpenMessage, DeletionWhileOtherHandlesOnTheMessageAreOpen) {
  for (bool through_handle : {false, true}) {
    for (bool by_chain : {false, true}) {
      SCOPED_TRACE(std::string(through_handle ? "kill_open_message" : "kill_message") +
                   (by_chain ? ", opened along the chain" : ", opened by number"));
      TempDir dir;
      std::string base = dir.path() + "/open";
      raw_base_of(3).write(base);
      AreaHandle* area = open_squish(base);
      ASSERT_NE(area, nullptr);
      if (by_chain) {
        ASSERT_EQ(message_text(area, 1), "text 1");
      }
      MessageHandle* first = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 2);
      MessageHandle* second = area->ops.open_message(area, MSG_OPEN_READ, 2);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      ASSERT_EQ(area->ops.write_attributes(first, ATTR_RECEIVED), 0);
      if (through_handle) {
        EXPECT_EQ(area->ops.kill_open_message(first), 0);
      } else {
        EXPECT_EQ(area->ops.kill_message(area, 2), 0);
        EXPECT_EQ(area->ops.close_message(first), 0);
      }
      EXPECT_EQ(area->ops.close_message(second), 0);
      ASSERT_EQ(area->ops.close_area(area), 0);
      EXPECT_EQ(texts_of(base), (std::vector<std::string>{"text 1", "text 3"}));
      EXPECT_EQ(check_squish_base(base), "");
    }
  }
}

// A message header whose stored bytes no header record would write: texts
// of 36 characters without a NUL, bytes behind the NULs, control
// characters, reply slots and a date text with bytes behind its NUL.
std::vector<uint8_t> odd_header_message() {
  std::vector<uint8_t> bytes = raw_message("", "\x01MSGID: 1:2/3 4", "the text\r");
  for (size_t i = 0; i < 238; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  put_u32(bytes.data(), 0x00010008);  // attributes: sent and scanned
  const std::string to = "John Doe";
  std::copy(to.begin(), to.end(), bytes.begin() + 40);
  bytes[40 + to.size()] = 0;
  bytes[45] = 0x07;  // a control character inside the name, behind its NUL too
  return bytes;
}

// Marking received: of the data file only the 4 attribute bytes change, of
// the index only bit 31 of the entry's name hash; taking the mark off again
// clears that bit.
TEST(SquishOpenMessage, MarkWritesTheAttributeFieldAndTheIndexBitAlone) {
  TempDir dir;
  std::string base = dir.path() + "/odd";
  RawBase raw = raw_base_of(3);
  RawFrame& odd = raw.frames[1].second;
  odd.contents = odd_header_message();
  odd.control_size = 15;
  odd.frame_length = odd.message_length = static_cast<uint32_t>(odd.contents.size());
  // The frames behind move up by the difference.
  const uint32_t grown = odd.frame_length + 28 - (raw.frames[2].first - raw.frames[1].first);
  raw.frames[2].first += grown;
  odd.next = raw.frames[2].first;
  raw.frames[2].second.prev = raw.frames[1].first;
  raw.index[2][0] = raw.frames[2].first;
  raw.index[1][2] = squish_hash("John Doe");
  raw.last_frame = raw.frames[2].first;
  raw.end_of_data += grown;
  raw.write(base);
  ASSERT_EQ(check_squish_base(base), "");
  const std::vector<uint8_t> data = read_file(base + ".sqd"), index = read_file(base + ".sqi");
  const size_t attributes_at = raw.frames[1].first + 28;

  AreaHandle* area = open_squish(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 2);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  ASSERT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  ASSERT_EQ(area->ops.write_attributes(message, header.attributes | ATTR_RECEIVED), 0);
  std::vector<uint8_t> data_after = read_file(base + ".sqd"), index_after = read_file(base + ".sqi");
  ASSERT_EQ(data_after.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    if (i < attributes_at || i >= attributes_at + 4) {
      ASSERT_EQ(data_after[i], data[i]) << "data byte " << i;
    }
  }
  EXPECT_EQ(get_u32(data_after.data() + attributes_at), 0x0001000Cu);
  std::vector<uint8_t> index_marked = index;
  index_marked[12 + 11] |= 0x80;
  EXPECT_EQ(index_after, index_marked);

  ASSERT_EQ(area->ops.write_attributes(message, 0x00010008), 0);
  EXPECT_EQ(read_file(base + ".sqd"), data);
  EXPECT_EQ(read_file(base + ".sqi"), index);
  ASSERT_EQ(area->ops.close_message(message), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
}

// A new message holds the byte lock from its first write until its close
// (or until it is taken back), appends included; one whose first write
// was taken back holds nothing.
TEST(SquishNewMessage, HoldsTheLockFromItsFirstWriteToItsClose) {
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "taken back" : "closed");
    TempDir dir;
    std::string base = dir.path() + "/held";
    raw_base_of(2).write(base);
    AreaHandle* area = open_squish(base);
    ASSERT_NE(area, nullptr);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(lock_is_free(base + ".sqd"));
    MessageHeader header = make_header("Joe", "long");
    ASSERT_EQ(area->ops.write_message(message, 0, &header, "start ", 6, 16, 0, nullptr), 0);
    EXPECT_FALSE(lock_is_free(base + ".sqd"));
    ASSERT_EQ(area->ops.write_message(message, 1, nullptr, "and end.", 8, 16, 0, nullptr), 0);
    EXPECT_FALSE(lock_is_free(base + ".sqd"));
    EXPECT_TRUE(path_exists(base + ".sqr"));
    ASSERT_EQ(discard ? area->ops.discard_message(message) : area->ops.close_message(message), 0);
    EXPECT_TRUE(lock_is_free(base + ".sqd"));
    EXPECT_FALSE(path_exists(base + ".sqr"));
    ASSERT_EQ(area->ops.close_area(area), 0);
    std::vector<std::string> expected = {"text 1", "text 2"};
    if (!discard) expected.push_back(std::string("start and end.\0\0", 16));
    EXPECT_EQ(texts_of(base), expected);
    EXPECT_EQ(check_squish_base(base), "");
  }
}

// Taken back before its first write, part-way or whole: nothing of the
// new message stays, and the base takes the next message as before.
TEST(SquishNewMessage, DiscardTakesItBackWholeOrNot) {
  struct Case {
    const char* name;
    uint32_t first, total;  // text bytes of the first write, declared total (0: no write)
    bool append_rest;
  } cases[] = {{"before its first write", 0, 0, false},
               {"after part of it", 5, 5000, false},
               {"when whole", 5, 5000, true}};
  const std::string text(5000, 'q');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir.path() + "/back";
    raw_base_of(2).write(base);
    AreaHandle* area = open_squish(base);
    ASSERT_NE(area, nullptr);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    ASSERT_NE(message, nullptr);
    MessageHeader header = make_header("Joe", "back");
    if (c.total != 0) {
      ASSERT_EQ(area->ops.write_message(message, 0, &header, text.data(), c.first, c.total, 0, nullptr), 0);
    }
    if (c.append_rest) {
      ASSERT_EQ(area->ops.write_message(message, 1, nullptr, text.data() + c.first, c.total - c.first, c.total, 0,
                                        nullptr),
                0);
    }
    EXPECT_EQ(area->ops.discard_message(message), 0);
    EXPECT_EQ(area->message_count, 2u);
    EXPECT_FALSE(path_exists(base + ".sqr"));
    ASSERT_EQ(add_message(area, "Ann", "next"), 0);
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_EQ(texts_of(base), (std::vector<std::string>{"text 1", "text 2", "next"}));
    EXPECT_EQ(check_squish_base(base), "");
  }
}

}  // namespace
}  // namespace tavo
