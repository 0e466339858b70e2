// A crash at any write leaves a base every reader reads whole: a child
// process makes a change and is killed just before its n-th write, for
// every n until the change completes; after each, the base is checked and
// read through the store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "jam/jam_fixture.h"
#include "jam/jam_store.h"
#include "platform/fault_hooks.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

using namespace jam_test;

long writes_left = 0;

void crash_when_due() {
  if (writes_left-- == 0) ::kill(::getpid(), SIGKILL);
}

// Runs `change` in a child killed before its (n+1)-th write. True when
// the change ran to its end without being killed.
bool completes_within(long n, const std::function<bool()>& change) {
  const pid_t pid = fork();
  if (pid == 0) {
    writes_left = n;
    write_hook = crash_when_due;
    _exit(change() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the change failed at write " << n;
  return WIFEXITED(status);
}

const std::string& long_text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < 40000) t += "A line of the copy, " + std::to_string(t.size()) + "\r";
    return t;
  }();
  return text;
}

bool write_copy(const std::string& base) {
  AreaHandle* area = open_jam(base, AREA_OPEN_CREATE_IF_MISSING);
  if (area == nullptr) return false;
  const std::string all = long_text() + "SEEN-BY: 1/1\r";
  const bool written = add_message(area, make_header("Me", "Sysop", "crash"), "\x01MSGID: 1:1/1 1", "note\r",
                                   {all.substr(0, 32000), all.substr(32000)}) == 0;
  return area->ops.close_area(area) == 0 && written;
}

// The messages the base holds, each read whole; "" when it cannot be opened.
std::vector<std::string> texts_of(const std::string& base) {
  std::vector<std::string> texts;
  AreaHandle* area = open_jam(base);
  if (area == nullptr) return texts;
  for (uint32_t n = 1; n <= area->high_number; ++n) {
    ReadBack back = read_back(area, n);
    if (back.opened) texts.push_back(back.text);
  }
  area->ops.close_area(area);
  return texts;
}

TEST(JamCrash, ACopyCutOffAnywhereIsWholeOrAbsent) {
  init_message_base(MsgBaseParams{0, 2, 0});
  TempDir dir;
  const std::string base = dir.path() + "/area";
  long n = 0;
  for (bool done = false; !done && n < 100; ++n) {
    RawJam raw;
    raw.messages = {raw_message("A", "B", "one")};
    raw.write(base);
    done = completes_within(n, [&] { return write_copy(base); });
    EXPECT_EQ(check_jam_base(base, false), "") << "cut off at write " << n;
    const std::vector<std::string> texts = texts_of(base);
    ASSERT_GE(texts.size(), 1u) << n;
    EXPECT_EQ(texts[0], "text of one\r");
    if (texts.size() == 2) {
      EXPECT_EQ(texts[1], "note\r" + long_text() + "SEEN-BY: 1/1\r") << n;
    }
    EXPECT_LE(texts.size(), 2u);
    if (done) {
      EXPECT_EQ(texts.size(), 2u);
    }
  }
  EXPECT_GT(n, 3);  // the copy takes several writes
}

TEST(JamCrash, ANewBaseCutOffAnywhereIsNoBaseOrAWholeOne) {
  init_message_base(MsgBaseParams{0, 2, 0});
  long n = 0;
  for (bool done = false; !done && n < 100; ++n) {
    TempDir dir;
    const std::string base = dir.path() + "/new";
    done = completes_within(n, [&] { return write_copy(base); });
    if (jam_area_exists(base)) {
      EXPECT_EQ(check_jam_base(base, false), "") << n;
      EXPECT_LE(texts_of(base).size(), 1u);
    }
    // The next run makes the base and its copy from what is left.
    ASSERT_TRUE(write_copy(base)) << "after a cut at write " << n;
    EXPECT_EQ(check_jam_base(base, false), "") << n;
  }
}

TEST(JamCrash, MarkingAndDeletingCutOffAnywhere) {
  init_message_base(MsgBaseParams{0, 2, 0});
  TempDir dir;
  const std::string base = dir.path() + "/area";
  for (bool kill_it : {false, true}) {
    long n = 0;
    for (bool done = false; !done && n < 20; ++n) {
      RawJam raw;
      raw.messages = {raw_message("A", "Sysop", "one"), raw_message("B", "Sysop", "two")};
      raw.write(base);
      done = completes_within(n, [&] {
        AreaHandle* area = open_jam(base);
        MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1);
        const int16_t result = kill_it ? area->ops.kill_open_message(message)
                                       : area->ops.write_attributes(message, ATTR_RECEIVED);
        if (!kill_it) area->ops.close_message(message);
        return area->ops.close_area(area) == 0 && result == 0;
      });
      EXPECT_EQ(check_jam_base(base, false), "") << n;
      const std::vector<std::string> texts = texts_of(base);
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), "text of two\r");
      if (done && kill_it) {
        EXPECT_EQ(texts.size(), 1u);
      }
    }
  }
}


// A write that does not fit (RLIMIT_FSIZE stands for a full disk) fails
// with ERR_NO_DISK_SPACE and leaves every file as it was: in the text, in
// the header at the close, and in the index record.
TEST(JamFullDisk, AWriteThatDoesNotFitLeavesTheBaseAsItWas) {
  init_message_base(MsgBaseParams{0, 2, 0});
  TempDir dir;
  const std::string base = dir.path() + "/area";
  struct Case {
    const char* name;
    size_t text_length;
    long limit;  // bytes any file may reach
  };
  RawJam raw;
  raw.messages = {raw_message("A", "B", "one")};
  raw.write(base);
  const long header_length = static_cast<long>(file_bytes(base + ".jhr").size());
  for (const Case& c : {Case{"text", 5000, 2000}, Case{"header", 100, header_length + 50}}) {
    raw.write(base);
    const std::string headers = file_bytes(base + ".jhr"), texts = file_bytes(base + ".jdt"),
                      index = file_bytes(base + ".jdx");
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      AreaHandle* area = open_jam(base);
      const int16_t result = add_message(area, make_header("Me", "Sysop", "full"), "", std::string(c.text_length, 'x'));
      _exit(result == -1 && last_msg_error == ERR_NO_DISK_SPACE && area->ops.close_area(area) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    EXPECT_EQ(file_bytes(base + ".jhr"), headers) << c.name;
    EXPECT_EQ(file_bytes(base + ".jdt"), texts) << c.name;
    EXPECT_EQ(file_bytes(base + ".jdx"), index) << c.name;
    EXPECT_EQ(check_jam_base(base), "") << c.name;
  }
}

}  // namespace
}  // namespace tavo
