// A tosser at work while vazuz runs: a second process keeps adding messages
// (through our own store, locking a Squish area around each addition as a
// tosser does) to a Squish echo area, a *.MSG echo area and the personal
// area, while vazuz runs again and again in MOVE mode. The writer is held
// back by a pipe so that its additions spread over the runs. Afterwards
// every message of both sides must be there exactly once: personal ones in
// the personal area (a copy left in its area only when marked received),
// all others in their own area, and both Squish bases consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/formats.h"
#include "robustness/robustness_fixture.h"

namespace tavo::test {
namespace {

constexpr int ROUNDS = 40;        // additions per area by the writer
constexpr int RUNS = 10;          // vazuz runs while the writer goes
constexpr int ROUNDS_PER_RUN = ROUNDS / RUNS;

struct Side {
  std::string tag;
  std::string relative;
  Store store;
};

Letter letter(const std::string& subject, bool personal) {
  Letter l;
  l.subject = subject;
  if (!personal) l.to = "Someone Else";
  return l;
}

// One addition, retried while another process holds the area.
bool add_with_retry(const std::string& path, Store store, const Letter& l) {
  for (int attempt = 0; attempt < 5000; ++attempt) {
    AreaHandle* area = open_area(path, AREA_OPEN_EXISTING, area_type(store));
    if (area == nullptr) {
      ::usleep(500);
      continue;
    }
    bool locked = store != Store::squish || area->ops.lock_area(area) == 0;
    bool written = false;
    if (locked) {
      MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
      if (message != nullptr) {
        MessageHeader header;
        header.from_name = l.from;
        header.to_name = l.to;
        header.subject = l.subject;
        written = area->ops.write_message(message, 0, &header, l.text.data(), l.text.size(),
                                          l.text.size(), 0, nullptr) == 0;
        written = area->ops.close_message(message) == 0 && written;
      }
      if (store == Store::squish) area->ops.unlock_area(area);
    }
    area->ops.close_area(area);
    if (written) return true;
    ::usleep(500);
  }
  return false;
}

// The writer process: ROUNDS additions to each area, waiting for a byte on
// `go` before every ROUNDS_PER_RUN rounds (or for the pipe to close).
[[noreturn]] void writer(int go, const std::vector<std::pair<std::string, Store>>& areas,
                         const std::string& personal) {
  init_message_base(MsgBaseParams{});
  bool ok = true;
  for (int round = 0; round < ROUNDS; ++round) {
    if (round % ROUNDS_PER_RUN == 0) {
      char byte;
      (void)!::read(go, &byte, 1);
    }
    for (const auto& [path, store] : areas) {
      std::string subject = "W " + std::string(store_name(store)) + " " + std::to_string(round);
      ok = add_with_retry(path, store, letter(subject, round % 2 == 0)) && ok;
    }
    ok = add_with_retry(personal, Store::squish, letter("W personal " + std::to_string(round), true)) &&
         ok;
  }
  ::_exit(ok ? 0 : 1);
}

TEST(ConcurrentTosser, EveryMessageOfBothSidesStaysExactlyOnce) {
  init_message_base(MsgBaseParams{});
  Tree tree(Store::squish);
  std::vector<Letter> start;
  for (int i = 0; i < 6; ++i) start.push_back(letter("start " + std::to_string(i), i % 2 == 0));
  ASSERT_TRUE(add_letters(tree.personal_path(), Store::squish, {letter("already mine", true)}));
  std::string squish_area = tree.add_area("ECHO.SQ", "echosq", Store::squish, start);
  std::string msg_area = tree.add_area("ECHO.MSG", "echomsg", Store::msg, start);
  tree.write_config({"MODE MOVE"});

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[1]);
    writer(pipe_ends[0], {{squish_area, Store::squish}, {msg_area, Store::msg}}, tree.personal_path());
  }
  ::close(pipe_ends[0]);
  std::vector<Outcome> runs;
  for (int run = 0; run < RUNS; ++run) {
    (void)!::write(pipe_ends[1], "g", 1);
    runs.push_back(tree.run());
  }
  ::close(pipe_ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer could not add everything";
  runs.push_back(tree.run());
  for (const Outcome& outcome : runs) {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  }

  EXPECT_EQ(squish_fault(squish_area), "");
  EXPECT_EQ(squish_fault(tree.personal_path()), "");
  auto personal = read_letters(tree.personal_path(), Store::squish);
  ASSERT_TRUE(personal);
  EXPECT_EQ(count_subject(*personal, "already mine"), 1);
  for (int round = 0; round < ROUNDS; ++round) {
    EXPECT_EQ(count_subject(*personal, "W personal " + std::to_string(round)), 1) << round;
  }
  for (const auto& [path, store] : {std::pair{squish_area, Store::squish}, {msg_area, Store::msg}}) {
    auto left = read_letters(path, store);
    ASSERT_TRUE(left);
    std::vector<std::pair<std::string, bool>> expected;
    for (int i = 0; i < 6; ++i) expected.push_back({"start " + std::to_string(i), i % 2 == 0});
    for (int round = 0; round < ROUNDS; ++round) {
      expected.push_back({"W " + std::string(store_name(store)) + " " + std::to_string(round),
                          round % 2 == 0});
    }
    for (const auto& [subject, mine] : expected) {
      SCOPED_TRACE(std::string(store_name(store)) + ": " + subject);
      int in_area = count_subject(*left, subject);
      int copied = count_subject(*personal, subject);
      if (!mine) {
        EXPECT_EQ(in_area, 1);
        EXPECT_EQ(copied, 0);
        continue;
      }
      // Copies of "start" messages of both areas share a subject.
      int copies_expected = subject.rfind("start ", 0) == 0 ? 2 : 1;
      EXPECT_EQ(copied, copies_expected);
      EXPECT_LE(in_area, 1);
      for (const Stored& message : *left) {
        if (message.header.subject == subject) {
          EXPECT_TRUE(message.header.attributes & ATTR_RECEIVED) << "left in its area unmarked";
        }
      }
    }
  }
  std::printf("concurrent: writer added %d messages (%d personal), vazuz ran %zu times\n",
              3 * ROUNDS, 2 * ROUNDS / 2 + ROUNDS, runs.size());
}

}  // namespace
}  // namespace tavo::test
