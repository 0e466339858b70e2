// Changes cut off half-way and the repair that the next taker of the lock
// makes. Each change runs in a child process that is stopped (_exit from
// the write hook) before its first write, before its second, and so on
// until it runs to its end; after every stop the base is opened by
// children stopped in the same way (so the repair itself is cut off at
// each of its writes), then by the parent. It must come out consistent,
// without its marker, and with every message that was complete before
// the change.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/fault_hooks.h"
#include "platform/filesystem.h"
#include "squish/squish_fixture.h"
#include "support/squish_check.h"

namespace tavo {
namespace {

using namespace squish_test;

constexpr int STOPPED = 42;       // exit code of a child stopped by the hook
constexpr int MAX_WRITES = 200;   // more than any change here makes

int writes_left = 0;
void stop_before_write() {
  if (writes_left-- == 0) _exit(STOPPED);
}

using Texts = std::vector<std::string>;

AreaHandle* open_squish(const std::string& base, uint16_t mode = AREA_OPEN_EXISTING) {
  return open_area(base, mode, AREA_TYPE_SQUISH);
}

Texts texts_of(AreaHandle* area) {
  Texts texts;
  for (uint32_t n = 1; n <= area->message_count; ++n) texts.push_back(message_text(area, n));
  return texts;
}

std::string shown(const Texts& texts) {
  std::string s;
  for (const std::string& t : texts) s += "[" + t + "]";
  return s;
}

// True when `texts` holds every text of `always`, and nothing but texts of
// `order`, in that order.
bool fits(const Texts& texts, const Texts& order, const Texts& always) {
  size_t at = 0;
  for (const std::string& t : texts) {
    while (at < order.size() && order[at] != t) ++at;
    if (at == order.size()) return false;
    ++at;
  }
  for (const std::string& a : always) {
    if (std::find(texts.begin(), texts.end(), a) == texts.end()) return false;
  }
  return true;
}

struct Change {
  const char* name;
  std::function<void(const std::string&)> prepare;  // makes the base before the change
  std::function<bool(const std::string&)> change;   // true when it went through
  Texts order;   // every message that may be there afterwards, in order
  Texts always;  // those that must be
  uint16_t reopen_mode = AREA_OPEN_EXISTING;
};

void three_messages(const std::string& base) {
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE);
  for (const char* text : {"one", "two", "three"}) add_message(area, "Joe", text);
  area->ops.close_area(area);
}

// Four messages, then "two" deleted: its frame is on the free chain.
void with_a_free_frame(const std::string& base) {
  AreaHandle* area = open_squish(base, AREA_OPEN_CREATE);
  for (const char* text : {"one", "two", "three", "four"}) add_message(area, "Joe", text);
  area->ops.kill_message(area, 2);
  area->ops.close_area(area);
}

bool on_area(const std::string& base, const std::function<bool(AreaHandle*)>& body,
             uint16_t mode = AREA_OPEN_EXISTING) {
  AreaHandle* area = open_squish(base, mode);
  if (area == nullptr) return false;
  bool done = body(area);
  return area->ops.close_area(area) == 0 && done;
}

bool kill(const std::string& base, uint32_t number) {
  return on_area(base, [&](AreaHandle* a) { return a->ops.kill_message(a, number) == 0; });
}

bool replace_two(const std::string& base) {
  return on_area(base, [](AreaHandle* a) {
    MessageHandle* message = a->ops.open_message(a, MSG_OPEN_CREATE, 2);
    if (message == nullptr) return false;
    MessageHeader header = make_header("Ann", "replaced");
    const std::string text = "TWO";
    bool written = a->ops.write_message(message, 0, &header, text.data(), 3, 3, 0, nullptr) == 0;
    return a->ops.close_message(message) == 0 && written;
  });
}

// A long message written as a copy is: a first write with the start of the
// text that declares the whole length, then appends, then the close.
const std::string LONG_TEXT = [] {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += "line " + std::to_string(i) + " of a long one\r";
  return text.substr(0, 3000);
}();

bool long_message_in_pieces(const std::string& base) {
  return on_area(base, [](AreaHandle* a) {
    MessageHandle* message = a->ops.open_message(a, MSG_OPEN_CREATE, 0);
    if (message == nullptr) return false;
    MessageHeader header = make_header("Ann", "long");
    const auto total = static_cast<uint32_t>(LONG_TEXT.size());
    bool written = a->ops.write_message(message, 0, &header, LONG_TEXT.data(), 10, total, 0, nullptr) == 0;
    for (uint32_t at = 10; written && at < total; at += 1000) {
      const uint32_t piece = std::min<uint32_t>(1000, total - at);
      written = a->ops.write_message(message, 1, nullptr, LONG_TEXT.data() + at, piece, total, 0, nullptr) == 0;
    }
    return a->ops.close_message(message) == 0 && written;
  });
}

bool locked_batch(const std::string& base) {
  return on_area(base, [](AreaHandle* a) {
    return a->ops.lock_area(a) == 0 && a->ops.kill_message(a, 1) == 0 && add_message(a, "Joe", "five") == 0 &&
           add_message(a, "Joe", "six") == 0 && a->ops.unlock_area(a) == 0;
  });
}

const Change changes[] = {
    {"kill of message 2", three_messages, [](const std::string& b) { return kill(b, 2); },
     {"one", "two", "three"}, {"one", "three"}},
    {"kill of message 1", three_messages, [](const std::string& b) { return kill(b, 1); },
     {"one", "two", "three"}, {"two", "three"}},
    {"kill of the last message", three_messages, [](const std::string& b) { return kill(b, 3); },
     {"one", "two", "three"}, {"one", "two"}},
    {"new message at the end", three_messages,
     [](const std::string& b) { return on_area(b, [](AreaHandle* a) { return add_message(a, "Ann", "new") == 0; }); },
     {"one", "two", "three", "new"}, {"one", "two", "three"}},
    {"new message in a freed frame", with_a_free_frame,
     [](const std::string& b) { return on_area(b, [](AreaHandle* a) { return add_message(a, "Ann", "2b") == 0; }); },
     {"one", "three", "four", "2b"}, {"one", "three", "four"}},
    {"replacement of message 2", three_messages, replace_two, {"one", "two", "TWO", "three"}, {"one", "three"}},
    {"long new message written in pieces", three_messages, long_message_in_pieces,
     {"one", "two", "three", LONG_TEXT}, {"one", "two", "three"}},
    {"locked batch of a kill and two writes", three_messages, locked_batch,
     {"one", "two", "three", "five", "six"}, {"two", "three"}},
    {"new base and its first message", [](const std::string&) {},
     [](const std::string& b) {
       return on_area(b, [](AreaHandle* a) { return add_message(a, "Ann", "first") == 0; },
                      AREA_OPEN_CREATE_IF_MISSING);
     },
     {"first"}, {}, AREA_OPEN_CREATE_IF_MISSING},
};

// Opens the base in a child stopped before its (n+1)-th write, for n = 0,
// 1, ... until an open runs to its end: a repair cut off is made again by
// the next one, from wherever the last one stopped. False when a child
// failed otherwise.
bool open_with_stops(const std::string& base, uint16_t mode) {
  for (int n = 0; n < MAX_WRITES; ++n) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      writes_left = n;
      write_hook = stop_before_write;
      AreaHandle* area = open_squish(base, mode);
      _exit(area != nullptr && area->ops.close_area(area) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return false;
    if (WEXITSTATUS(status) != STOPPED) return WEXITSTATUS(status) == 0;
  }
  return false;
}

// The outcome of one stop: "" when the base came out as it should.
std::string look_after_stop(const std::string& base, const Change& c) {
  if (path_exists(base + ".sqr") && !open_with_stops(base, c.reopen_mode)) return "stopped repairs fail";
  AreaHandle* area = open_squish(base, c.reopen_mode);
  if (area == nullptr) return "cannot be opened (error " + std::to_string(last_msg_error) + ")";
  Texts texts = texts_of(area);
  bool writable = add_message(area, "Joe", "later") == 0;
  if (area->ops.close_area(area) != 0) return "cannot be closed";
  std::string fault = check_squish_base(base);
  if (!fault.empty()) return fault;
  if (path_exists(resolve_case(base + ".sqr"))) return "marker left";
  if (!fits(texts, c.order, c.always)) return "messages " + shown(texts);
  if (!writable) return "no message can be added";
  return "";
}

TEST(SquishRepair, EveryStopOfAChangeIsRepairedAndLosesNothing) {
  init_message_base(MsgBaseParams{});
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    int stops = 0;
    bool completed = false;
    for (int n = 0; n < MAX_WRITES && !completed; ++n) {
      TempDir dir;
      const std::string base = dir.path() + "/area";
      c.prepare(base);
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        writes_left = n;
        write_hook = stop_before_write;
        _exit(c.change(base) ? 0 : 1);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << "before write " << n + 1;
      int code = WEXITSTATUS(status);
      ASSERT_TRUE(code == 0 || code == STOPPED) << "the change failed before write " << n + 1;
      completed = code == 0;
      if (!completed) ++stops;
      EXPECT_EQ(look_after_stop(base, c), "") << (completed ? "after the whole change" : "stopped before write ")
                                              << (completed ? "" : std::to_string(n + 1));
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(stops, 2);
  }
}

// Bases for the cases that do not come from a stopped change.
class SquishRepairRaw : public ::testing::Test {
 protected:
  void SetUp() override {
    init_message_base(MsgBaseParams{});
    base_ = dir_.path() + "/raw";
    raw_ = raw_base_of(3);
    raw_.base_name = base_;
    raw_.message_count = raw_.high_number = 2;  // the third message is not counted
  }
  void make_marker(const std::string& name) { write_file(dir_.path() + "/" + name, {}); }

  TempDir dir_;
  std::string base_;
  RawBase raw_;
};

// A base another program left in disorder has no marker of ours: locking it
// changes nothing in it.
TEST_F(SquishRepairRaw, BaseWithoutAMarkerIsNeverRewritten) {
  raw_.write(base_);
  const std::vector<uint8_t> data = read_file(base_ + ".sqd"), index = read_file(base_ + ".sqi");
  AreaHandle* area = open_squish(base_);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.lock_area(area), 0);
  ASSERT_EQ(area->ops.unlock_area(area), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(base_ + ".sqd"), data);
  EXPECT_EQ(read_file(base_ + ".sqi"), index);
}

// The same base with a marker is repaired from its index at the open: all
// three messages, and the marker is gone. The marker is spelled like the
// index file on disk, so a run that opens the base under another letter
// case of its path finds the marker another run left.
TEST_F(SquishRepairRaw, MarkerInAnyLetterCaseIsFoundAndTheBaseRepaired) {
  struct Case {
    const char* files;   // the base's name on disk
    const char* opened;  // the name the base is opened by
    const char* marker;
  };
  const Case cases[] = {
      {"raw", "raw", "raw.sqr"},
      {"raw", "RAW", "raw.sqr"},
      {"RAW", "raw", "RAW.SQR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.files) + " opened as " + c.opened);
    TempDir dir;
    const std::string on_disk = dir.path() + "/" + c.files;
    raw_.write(on_disk);
    if (std::string(c.files) == "RAW") {
      ASSERT_TRUE(rename_file(on_disk + ".sqd", on_disk + ".SQD"));
      ASSERT_TRUE(rename_file(on_disk + ".sqi", on_disk + ".SQI"));
    }
    write_file(dir.path() + "/" + c.marker, {});
    const std::string base = dir.path() + "/" + c.opened;
    AreaHandle* area = open_squish(base);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->message_count, 3u);
    EXPECT_EQ(texts_of(area), (Texts{"text 1", "text 2", "text 3"}));
    EXPECT_FALSE(path_exists(dir.path() + "/" + c.marker));
    // A change of this run makes the marker under the same name.
    ASSERT_EQ(area->ops.lock_area(area), 0);
    ASSERT_EQ(add_message(area, "Joe", "text 4"), 0);
    EXPECT_TRUE(path_exists(dir.path() + "/" + c.marker));
    ASSERT_EQ(area->ops.unlock_area(area), 0);
    EXPECT_FALSE(path_exists(dir.path() + "/" + c.marker));
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_EQ(check_squish_base(base), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  }
}

// Frames that do not tile the file are no interrupted change of ours: the
// base and its marker are left alone, and every change fails with
// ERR_BAD_FILE while reading still works.
TEST_F(SquishRepairRaw, FramesThatDoNotTileLeaveBaseAndMarkerAlone) {
  raw_.frames[1].second.frame_length += 4;  // runs into the next frame
  raw_.write(base_);
  make_marker("raw.sqr");
  const std::vector<uint8_t> data = read_file(base_ + ".sqd"), index = read_file(base_ + ".sqi");
  AreaHandle* area = open_squish(base_);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_text(area, 1), "text 1");
  EXPECT_EQ(area->ops.lock_area(area), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  expect_kill_and_add_fail(area, ERR_BAD_FILE);
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(base_ + ".sqd"), data);
  EXPECT_EQ(read_file(base_ + ".sqi"), index);
  EXPECT_TRUE(path_exists(dir_.path() + "/raw.sqr"));
}

// With a marker there, an index that lost entries (emptied, zeroed, cut
// short, missing, a UID out of order) takes nothing from the messages:
// every message frame is kept, those the index lists soundly with their
// UIDs, the others behind them in chain order with new UIDs; a message
// written afterwards goes into a frame of its own.
TEST_F(SquishRepairRaw, MessagesTheIndexMissesAreKept) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    std::vector<uint32_t> order;  // the messages (1 to 6) in their new order
    std::vector<uint32_t> uids;   // and their UIDs
  };
  const std::vector<Case> cases = {
      {"index emptied", [](const std::string& b) { write_file(b + ".sqi", {}); }, {1, 2, 3, 4, 5, 6},
       {7, 8, 9, 10, 11, 12}},
      {"index zeroed", [](const std::string& b) { write_file(b + ".sqi", std::vector<uint8_t>(72, 0)); },
       {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
      {"index missing", [](const std::string& b) { ASSERT_TRUE(remove_file(b + ".sqi")); }, {1, 2, 3, 4, 5, 6},
       {7, 8, 9, 10, 11, 12}},
      {"index cut short", [](const std::string& b) {
         std::vector<uint8_t> index = read_file(b + ".sqi");
         index.resize(2 * 12);
         write_file(b + ".sqi", index);
       },
       {1, 2, 3, 4, 5, 6}, {1, 2, 7, 8, 9, 10}},
      {"a UID out of order", [](const std::string& b) {
         std::vector<uint8_t> index = read_file(b + ".sqi");
         put_u32(index.data() + 2 * 12 + 4, 1);
         write_file(b + ".sqi", index);
       },
       {1, 2, 4, 5, 6, 3}, {1, 2, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string base = dir.path() + "/six";
    RawBase raw = raw_base_of(6);
    raw.base_name = base;
    raw.write(base);
    c.damage(base);
    write_file(dir.path() + "/six.sqr", {});
    AreaHandle* area = open_squish(base);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->message_count, 6u);
    for (uint32_t n = 1; n <= 6; ++n) {
      EXPECT_EQ(message_text(area, n), "text " + std::to_string(c.order[n - 1])) << n;
      EXPECT_EQ(message_to(area, n), "user " + std::to_string(c.order[n - 1])) << n;
      EXPECT_EQ(area->ops.number_to_uid(area, n), c.uids[n - 1]) << n;
    }
    ASSERT_EQ(add_message(area, "Joe", std::string(300, 'n')), 0);
    for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(message_text(area, n), "text " + std::to_string(c.order[n - 1]));
    EXPECT_EQ(message_text(area, 7), std::string(300, 'n'));
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_EQ(check_squish_base(base), "");
    EXPECT_FALSE(path_exists(dir.path() + "/six.sqr"));
  }
}

// The one frame the repair gives up although it holds a message: the one
// the marker names as being written (a copy that was cut off).
TEST_F(SquishRepairRaw, FrameNamedAsBeingWrittenIsTakenAway) {
  raw_.message_count = raw_.high_number = 3;
  raw_.write(base_);
  std::vector<uint8_t> marker(8, 0);
  put_u32(marker.data(), raw_.frames[2].first);
  make_marker("raw.sqr");
  write_file(dir_.path() + "/raw.sqr", marker);
  AreaHandle* area = open_squish(base_);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(texts_of(area), (Texts{"text 1", "text 2"}));
  ASSERT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_squish_base(base_), "");
  EXPECT_FALSE(path_exists(dir_.path() + "/raw.sqr"));
}

// A data file of 0 bytes (or one shorter than its header) with a marker
// and no index entries is a base whose making was cut off: it is made anew.
TEST_F(SquishRepairRaw, InterruptedCreationIsMadeAnew) {
  for (size_t length : {0, 100}) {
    SCOPED_TRACE(length);
    write_file(base_ + ".sqd", std::vector<uint8_t>(length, 0));
    write_file(base_ + ".sqi", {});
    make_marker("raw.sqr");
    EXPECT_EQ(open_squish(base_), nullptr);  // an existing base is expected: there is none
    AreaHandle* area = open_squish(base_, AREA_OPEN_CREATE_IF_MISSING);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->message_count, 0u);
    ASSERT_EQ(add_message(area, "Joe", "first"), 0);
    ASSERT_EQ(area->ops.close_area(area), 0);
    EXPECT_EQ(check_squish_base(base_), "");
    EXPECT_FALSE(path_exists(dir_.path() + "/raw.sqr"));
  }
  // Without the marker such a data file is never replaced.
  write_file(base_ + ".sqd", std::vector<uint8_t>(100, 7));
  write_file(base_ + ".sqi", {});
  EXPECT_EQ(open_squish(base_, AREA_OPEN_CREATE_IF_MISSING), nullptr);
  EXPECT_EQ(read_file(base_ + ".sqd"), std::vector<uint8_t>(100, 7));
}

}  // namespace
}  // namespace tavo
