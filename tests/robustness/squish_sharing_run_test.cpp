// vazuz moving mail out of Squish areas that other programs change at the
// same time:
// - a second process holds the byte lock of the echo area the way a
//   tosser does, so vazuz waits for it right after writing its copy of a
//   personal message and before marking or deleting the source; in that
//   pause the other process deletes and adds messages. vazuz must then
//   mark and delete the message it copied (found again by its UID), and
//   nothing else; when that message is gone or changed, it takes its copy
//   back and leaves the area alone;
// - two vazuz MOVE runs at once over the same areas, into two personal
//   areas, again and again: every message ends up exactly once, in its
//   area or in one personal area, and every base stays consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/formats.h"
#include "robustness/robustness_fixture.h"

namespace tavo::test {
namespace {

// A one-way signal between two processes.
class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void send() { (void)!::write(fds_[1], "x", 1); }
  bool wait() {
    char c;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

// True once `path` holds at least `size` bytes, looked at for up to 10 s.
bool grows_to(const std::string& path, uintmax_t size) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) >= size && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// What the other process does while it holds the echo area's lock.
struct Pause {
  const char* name;
  std::vector<std::string> config;             // lines added to the configuration
  std::function<bool(AreaHandle*)> meanwhile;  // done on the locked echo area
  std::vector<std::string> left;               // the echo area's subjects afterwards
  std::vector<std::string> copied;             // the personal area's subjects afterwards
  bool taken_back;                             // vazuz says it left the message alone
};

bool add_other(AreaHandle* area, const std::string& subject) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) return false;
  MessageHeader header;
  header.from_name = "Tosser";
  header.to_name = "Someone Else";
  header.subject = subject;
  const std::string text = "tossed\r";
  bool written = area->ops.write_message(message, 0, &header, text.data(), text.size(), text.size(), 0,
                                         nullptr) == 0;
  return area->ops.close_message(message) == 0 && written;
}

bool mark_received(AreaHandle* area, uint32_t number) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  if (message == nullptr) return false;
  MessageHeader header;
  bool marked = area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr) == 0 &&
                area->ops.write_attributes(message, header.attributes | ATTR_RECEIVED) == 0;
  return area->ops.close_message(message) == 0 && marked;
}

const std::vector<Pause>& pauses() {
  static const std::vector<Pause> cases = {
      {"a message before it deleted, one added", {"MODE MOVE"},
       [](AreaHandle* a) { return a->ops.kill_message(a, 1) == 0 && add_other(a, "N added"); },
       {"B other", "N added"}, {"M mine"}, false},
      {"the same, without marks", {"MODE MOVE", "MARKRECEIVED NO"},
       [](AreaHandle* a) { return a->ops.kill_message(a, 1) == 0 && add_other(a, "N added"); },
       {"B other", "N added"}, {"M mine"}, false},
      {"the message copied deleted", {"MODE MOVE"}, [](AreaHandle* a) { return a->ops.kill_message(a, 2) == 0; },
       {"X other", "B other"}, {}, true},
      {"the message copied deleted, a new one in its place", {"MODE MOVE", "MARKRECEIVED NO"},
       [](AreaHandle* a) { return a->ops.kill_message(a, 2) == 0 && add_other(a, "N added"); },
       {"X other", "B other", "N added"}, {}, true},
      {"the message copied marked received by a reader", {"MODE MOVE"},
       [](AreaHandle* a) { return mark_received(a, 2); }, {"X other", "M mine", "B other"}, {}, true},
      {"a message before it deleted, in COPY mode", {"MODE COPY"},
       [](AreaHandle* a) { return a->ops.kill_message(a, 1) == 0; }, {"M mine", "B other"}, {"M mine"}, false},
  };
  return cases;
}

TEST(SquishPausedRun, MarksAndDeletesOnlyTheMessageItCopied) {
  init_message_base(MsgBaseParams{});
  for (const Pause& c : pauses()) {
    SCOPED_TRACE(c.name);
    Tree tree(Store::squish);
    std::string echo =
        tree.add_area("ECHO", "echo", Store::squish,
                      {letter_about("X other", false), letter_about("M mine", true), letter_about("B other", false)});
    tree.write_config(c.config);
    Signal locked;
    std::fflush(nullptr);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      AreaHandle* area = open_area(echo, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
      if (area == nullptr || area->ops.lock_area(area) != 0) ::_exit(2);
      locked.send();
      // vazuz has read the message once its copy reaches the personal area.
      if (!grows_to(tree.personal_path() + ".sqi", 12)) ::_exit(3);
      bool done = c.meanwhile(area);
      if (area->ops.unlock_area(area) != 0 || area->ops.close_area(area) != 0) ::_exit(4);
      ::_exit(done ? 0 : 5);
    }
    ASSERT_TRUE(locked.wait());
    BackgroundRun run(tree, tree.config());
    Outcome outcome = run.finish();
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed";
    SCOPED_TRACE(outcome.output);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.has("changed meanwhile, not"), c.taken_back);
    EXPECT_EQ(squish_subjects(echo), c.left);
    EXPECT_EQ(squish_subjects(tree.personal_path()), c.copied);
    EXPECT_EQ(squish_fault(echo), "");
    EXPECT_EQ(squish_fault(tree.personal_path()), "");
  }
}

constexpr int TRIALS = 12;
constexpr int LETTERS_PER_AREA = 30;

// Two configurations over the same areas with different personal areas.
void write_second_config(const Tree& tree, const std::string& personal) {
  std::string text = read_file(tree.path("TAVO.CFG"));
  const std::string line = "TAVOAREA " + tree.personal_path() + "\n";
  text.replace(text.find(line), line.size(), "TAVOAREA " + personal + "\n");
  write_file(tree.path("TAVO2.CFG"), text);
}

TEST(SquishTwoRuns, MoveRunsAtOnceTakeEveryMessageExactlyOnce) {
  init_message_base(MsgBaseParams{});
  int misplaced = 0, taken_back = 0;
  for (int trial = 0; trial < TRIALS; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Tree tree(Store::squish);
    std::vector<std::pair<std::string, bool>> mail;  // subject, personal
    std::vector<std::string> areas;
    for (const char* tag : {"A", "B"}) {
      std::vector<Letter> letters;
      for (int i = 0; i < LETTERS_PER_AREA; ++i) {
        std::string subject = std::string(tag) + " " + std::to_string(i);
        bool personal = i % 3 != 2;
        letters.push_back(letter_about(subject, personal));
        mail.emplace_back(subject, personal);
      }
      areas.push_back(tree.add_area(std::string("ECHO.") + tag, std::string("echo") + tag, Store::squish, letters));
    }
    const std::string second = tree.path("personal2");
    tree.write_config({"MODE MOVE"});
    write_second_config(tree, second);
    Outcome one, two;
    {
      BackgroundRun first(tree, "TAVO.CFG"), other(tree, "TAVO2.CFG");
      one = first.finish();
      two = other.finish();
    }
    EXPECT_EQ(one.exit_code, 0) << one.output;
    EXPECT_EQ(two.exit_code, 0) << two.output;
    for (const Outcome* outcome : {&one, &two}) {
      for (size_t at = 0; (at = outcome->output.find("left alone!", at)) != std::string::npos; ++at) ++taken_back;
    }
    for (const std::string& base : {areas[0], areas[1], tree.personal_path(), second}) {
      if (std::filesystem::exists(base + ".sqd")) {
        EXPECT_EQ(squish_fault(base), "") << base;
      }
    }
    std::vector<std::string> all;
    for (const std::string& base : {areas[0], areas[1], tree.personal_path(), second}) {
      for (const std::string& subject : squish_subjects(base)) all.push_back(subject);
    }
    std::vector<std::string> personal_one = squish_subjects(tree.personal_path());
    std::vector<std::string> personal_two = squish_subjects(second);
    for (const auto& [subject, personal] : mail) {
      const long places = std::count(all.begin(), all.end(), subject);
      const long copies = std::count(personal_one.begin(), personal_one.end(), subject) +
                          std::count(personal_two.begin(), personal_two.end(), subject);
      EXPECT_EQ(places, 1) << subject;
      EXPECT_EQ(copies, personal ? 1 : 0) << subject;
      if (places != 1 || copies != (personal ? 1 : 0)) ++misplaced;
    }
  }
  std::printf("two runs at once: %d trials, %d copies taken back, %d messages misplaced\n", TRIALS, taken_back,
              misplaced);
}

}  // namespace
}  // namespace tavo::test
