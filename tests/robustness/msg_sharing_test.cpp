// *.MSG areas shared with other programs while MOVE runs:
// - a tosser deletes the message being moved and writes a new message
//   under its number, at every point where the run writes (the run stops
//   itself there and goes on when the test has made the change): the new
//   message is never deleted nor copied;
// - two runs at once with different personal areas over the same echo
//   areas, again and again: every message ends up exactly once, in its
//   own area or in one of the personal areas;
// - a run killed at every point of writing a long copy: the personal area
//   never holds a message that is not complete, and the next run leaves no
//   temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "msg/msg_stored_header.h"
#include "platform/coding.h"
#include "robustness/robustness_fixture.h"

namespace tavo::test {
namespace {

constexpr int MAX_WRITE_POINTS = 200;

class MsgSharing : public ::testing::Test {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
};

Letter letter(const std::string& subject, bool personal, const std::string& text = "Hello,\rthis is a test.\r") {
  Letter l;
  l.subject = subject;
  l.text = text;
  if (!personal) l.to = "Someone Else";
  return l;
}

// The names in `directory` of this store's temporary files.
std::vector<std::string> temporary_files(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".tavo-", 0) == 0) names.push_back(name);
  }
  return names;
}

// A whole *.MSG file from another program, to Someone Else.
std::string tossed_message(const std::string& subject) {
  std::string bytes(STORED_HEADER_SIZE, '\0');
  auto* raw = reinterpret_cast<uint8_t*>(bytes.data());
  put_text(raw + stored_offset::from_name, STORED_NAME_SIZE, "The Tosser");
  put_text(raw + stored_offset::to_name, STORED_NAME_SIZE, "Someone Else");
  put_text(raw + stored_offset::subject, STORED_SUBJECT_SIZE, subject);
  put_text(raw + stored_offset::date_text, STORED_DATE_SIZE, "05 Mar 24  14:02:58");
  return bytes + "Tossed in while the run was paused.\r" + std::string(1, '\0');
}

// The run stops itself before each of its writes in turn; meanwhile the
// tosser deletes the echo area's 3.msg and writes its own new 3.msg.
TEST_F(MsgSharing, AMessageTheTosserPutInPlaceOfTheMovedOneStays) {
  for (const char* marks : {"MARKRECEIVED YES", "MARKRECEIVED NO"}) {
    bool finished = false;
    int pauses = 0;
    for (int writes = 0; writes < MAX_WRITE_POINTS && !finished; ++writes) {
      SCOPED_TRACE(std::string(marks) + ", paused before write " + std::to_string(writes + 1));
      Tree tree(Store::msg);
      const std::string echo = tree.add_area("ECHO", "echo", Store::msg,
                                             {letter("other one", false), letter("other two", false),
                                              letter("mine", true, std::string(40000, 'm') + "\r")});
      tree.write_config({"MODE MOVE", marks});
      const std::string tossed = tossed_message("tossed");
      bool paused = false;
      Launch launch;
      launch.program = vazuz_crash_path();
      launch.directory = tree.root();
      launch.args = {"-C" + tree.path("TAVO.CFG")};
      launch.environment = {{"TAVO_PAUSE_AFTER_WRITES", std::to_string(writes)}};
      launch.on_stop = [&] {
        paused = true;
        std::filesystem::remove(echo + "/3.msg");
        write_file(echo + "/3.msg", tossed);
      };
      Outcome run = run_child(launch);
      finished = !paused;
      pauses += paused;
      ASSERT_EQ(run.exit_code, 0) << run.output;

      auto left = read_letters(echo, Store::msg);
      auto personal = read_letters(tree.personal_path(), Store::msg);
      ASSERT_TRUE(left && personal);
      EXPECT_EQ(count_subject(*left, "tossed"), paused ? 1 : 0);
      EXPECT_EQ(count_subject(*personal, "tossed"), 0);
      EXPECT_EQ(count_subject(*left, "other one"), 1);
      EXPECT_EQ(count_subject(*left, "other two"), 1);
      if (paused) {
        EXPECT_EQ(read_file(echo + "/3.msg"), tossed);
      } else {
        EXPECT_EQ(count_subject(*personal, "mine"), 1);
      }
      EXPECT_TRUE(temporary_files(echo).empty());
      EXPECT_TRUE(temporary_files(tree.personal_path()).empty());
    }
    EXPECT_TRUE(finished) << marks << ": the run never completed";
    EXPECT_GE(pauses, 3) << marks;  // the copy's writes, and the mark
  }
}

constexpr int CONCURRENT_TRIALS = 12;
constexpr int MESSAGES_PER_AREA = 40;

// Two runs at once in MOVE mode over the same two echo areas, each with a
// personal area of its own. Afterwards every personal message is in
// exactly one place: its own area or one of the two personal areas; every
// other message is in its own area alone.
TEST_F(MsgSharing, TwoRunsAtOnceMoveEveryMessageOnce) {
  int duplicates = 0, losses = 0;
  for (int trial = 0; trial < CONCURRENT_TRIALS; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Tree tree(Store::msg);
    std::vector<std::string> areas;
    std::vector<std::pair<std::string, bool>> subjects;
    for (const char* tag : {"ONE", "TWO"}) {
      std::vector<Letter> letters;
      for (int i = 0; i < MESSAGES_PER_AREA; ++i) {
        const std::string subject = std::string(tag) + " " + std::to_string(i);
        const bool mine = i % 2 == 0;
        letters.push_back(letter(subject, mine));
        subjects.push_back({subject, mine});
      }
      areas.push_back(tree.add_area(tag, std::string("echo") + tag, Store::msg, letters));
    }
    tree.write_config({"MODE MOVE"});
    std::string second_config = read_file(tree.path("TAVO.CFG"));
    const std::string first_area = "TAVOAREA " + tree.personal_path() + "\n";
    const std::string other_personal = tree.path("personal2");
    second_config.replace(second_config.find(first_area), first_area.size(), "TAVOAREA " + other_personal + "\n");
    write_file(tree.path("TAVO2.CFG"), second_config);

    std::vector<Outcome> outcomes(2);
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
      runs.emplace_back([&, i] {
        Launch launch;
        launch.program = vazuz_path();
        launch.directory = tree.path(i == 0 ? "run1" : "run2");
        std::filesystem::create_directories(launch.directory);
        launch.args = {"-C" + tree.path(i == 0 ? "TAVO.CFG" : "TAVO2.CFG")};
        outcomes[i] = run_child(launch);
      });
    }
    for (std::thread& run : runs) run.join();
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.exit_code, 0) << outcome.output;

    auto first = read_letters(tree.personal_path(), Store::msg).value_or(std::vector<Stored>{});
    auto second = read_letters(other_personal, Store::msg).value_or(std::vector<Stored>{});
    std::vector<Stored> left;
    for (const std::string& area : areas) {
      auto messages = read_letters(area, Store::msg);
      ASSERT_TRUE(messages);
      left.insert(left.end(), messages->begin(), messages->end());
      EXPECT_TRUE(temporary_files(area).empty());
    }
    for (const auto& [subject, mine] : subjects) {
      const int in_area = count_subject(left, subject);
      const int copies = count_subject(first, subject) + count_subject(second, subject);
      if (!mine) {
        EXPECT_EQ(in_area, 1) << subject;
        EXPECT_EQ(copies, 0) << subject;
        continue;
      }
      EXPECT_EQ(in_area + copies, 1) << subject << ": " << in_area << " in its area, " << copies << " copies";
      duplicates += in_area + copies > 1;
      losses += in_area + copies == 0;
    }
  }
  std::printf("two runs at once, %d trials: %d duplicates, %d losses\n", CONCURRENT_TRIALS, duplicates, losses);
}

// Killed at every write of a long copy, a run never leaves a message in
// the personal area that is not complete; the next run completes the move
// and removes what the killed one left.
TEST_F(MsgSharing, AKilledCopyLeavesNoMessageThatLooksWhole) {
  const std::string text = std::string(70000, 'x') + "\r";
  bool finished = false;
  int kills = 0;
  for (int writes = 0; writes < MAX_WRITE_POINTS && !finished; ++writes) {
    SCOPED_TRACE("killed before write " + std::to_string(writes + 1));
    Tree tree(Store::msg);
    const std::string echo = tree.add_area("ECHO", "echo", Store::msg, {letter("long", true, text)});
    tree.write_config({"MODE MOVE"});
    Outcome crashed = tree.run({{"TAVO_CRASH_AFTER_WRITES", std::to_string(writes)}}, -1, vazuz_crash_path());
    finished = crashed.signal == 0;
    kills += !finished;
    auto copies = read_letters(tree.personal_path(), Store::msg).value_or(std::vector<Stored>{});
    for (const Stored& copy : copies) {
      EXPECT_TRUE(copy.text.size() >= text.size() && copy.text.substr(copy.text.size() - text.size()) == text)
          << "message " << copy.number << " holds " << copy.text.size() << " bytes of text";
    }
    Outcome after = tree.run();
    ASSERT_EQ(after.exit_code, 0) << after.output;
    copies = read_letters(tree.personal_path(), Store::msg).value_or(std::vector<Stored>{});
    auto left = read_letters(echo, Store::msg).value_or(std::vector<Stored>{});
    // Killed between a complete copy and the deletion of its source, the
    // run leaves the source to the next run, which copies it again.
    EXPECT_GE(count_subject(copies, "long"), 1);
    EXPECT_EQ(count_subject(left, "long"), 0);
    EXPECT_TRUE(temporary_files(tree.personal_path()).empty());
    EXPECT_TRUE(temporary_files(echo).empty());
  }
  EXPECT_TRUE(finished) << "no run ended by itself within " << MAX_WRITE_POINTS << " writes";
  EXPECT_GT(kills, 1);
}

}  // namespace
}  // namespace tavo::test
