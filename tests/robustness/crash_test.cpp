// Crash in the middle of a MOVE run: vazuz_crash kills itself with SIGKILL
// just before its (N+1)-th file write, for every N from 0 up to the number
// of writes a whole run makes (found when a run ends by itself). After each
// kill the normal program runs to completion over the same tree. Then every
// personal message must exist at least once, in its own area or in the
// personal area; every other message exactly once in its own area; and the
// Squish bases must be consistent.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "robustness/robustness_fixture.h"

namespace tavo::test {
namespace {

constexpr int MAX_CRASH_POINTS = 400;

struct Mail {
  std::string subject;
  bool personal;
};

std::vector<Mail> mail_of(const std::string& prefix) {
  return {{prefix + " one", true}, {prefix + " other", false}, {prefix + " two", true}};
}

std::vector<Letter> letters_of(const std::vector<Mail>& mail) {
  std::vector<Letter> letters;
  for (const Mail& m : mail) {
    Letter l;
    l.subject = m.subject;
    if (!m.personal) l.to = "Someone Else";
    letters.push_back(l);
  }
  return letters;
}

class CrashInTheMiddle : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
};

// What one crash point left wrong, as lines of text ("" when all is well).
std::string check_tree(const Tree& tree, const std::string& squish_area, const std::string& msg_area,
                       const std::vector<Mail>& squish_mail, const std::vector<Mail>& msg_mail,
                       int& lost) {
  std::string problems;
  std::string fault = squish_fault(squish_area);
  if (!fault.empty()) problems += " echo area: " + fault + ";";
  if (tree.personal_store() == Store::squish) {
    fault = squish_fault(tree.personal_path());
    if (!fault.empty()) problems += " personal area: " + fault + ";";
  }
  auto personal = read_letters(tree.personal_path(), tree.personal_store());
  if (!personal) return problems + " personal area cannot be opened;";
  for (const auto& [path, store, mail] :
       {std::tuple{squish_area, Store::squish, squish_mail}, {msg_area, Store::msg, msg_mail}}) {
    auto left = read_letters(path, store).value_or(std::vector<Stored>{});
    for (const Mail& m : mail) {
      int in_area = count_subject(left, m.subject);
      int copied = count_subject(*personal, m.subject);
      if (m.personal && in_area + copied == 0) {
        ++lost;
        problems += " lost " + m.subject + ";";
      }
      if (!m.personal && (in_area != 1 || copied != 0)) {
        problems += " " + m.subject + " " + std::to_string(in_area) + " times in its area, " +
                    std::to_string(copied) + " copies;";
      }
    }
  }
  return problems;
}

TEST_P(CrashInTheMiddle, NoPersonalMessageIsLost) {
  const Store personal_store = GetParam();
  const std::vector<Mail> squish_mail = mail_of("SQ"), msg_mail = mail_of("MSG");
  int crash_points = 0, lost = 0;
  std::vector<std::string> problems;
  bool completed = false;
  for (int n = 0; n < MAX_CRASH_POINTS && !completed; ++n) {
    Tree tree(personal_store);
    std::string squish_area = tree.add_area("ECHO.SQ", "echosq", Store::squish, letters_of(squish_mail));
    std::string msg_area = tree.add_area("ECHO.MSG", "echomsg", Store::msg, letters_of(msg_mail));
    tree.write_config({"MODE MOVE"});

    std::string trouble;
    Outcome crashed = tree.run({{"TAVO_CRASH_AFTER_WRITES", std::to_string(n)}}, -1, vazuz_crash_path());
    if (crashed.signal == 0) {
      completed = true;
      if (crashed.exit_code != 0) trouble += " the whole run failed: " + crashed.output + ";";
    } else {
      ASSERT_EQ(crashed.signal, SIGKILL) << crashed.output;
      ++crash_points;
      Outcome after = tree.run();
      if (after.exit_code != 0) trouble += " the run after the crash failed: " + after.output + ";";
    }
    trouble += check_tree(tree, squish_area, msg_area, squish_mail, msg_mail, lost);
    if (!trouble.empty()) problems.push_back("crash before write " + std::to_string(n + 1) + ":" + trouble);
  }
  EXPECT_TRUE(completed) << "no run ended by itself within " << MAX_CRASH_POINTS << " writes";
  std::string shown;
  for (size_t i = 0; i < problems.size() && i < 8; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << crash_points
                                << " crash points left something wrong, for example:\n" << shown;
  std::printf("crash test, personal area %s: %d crash points, %zu with problems, %d messages lost\n",
              store_name(personal_store), crash_points, problems.size(), lost);
}

INSTANTIATE_TEST_SUITE_P(PersonalArea, CrashInTheMiddle, ::testing::Values(Store::squish, Store::msg),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return std::string(store_name(info.param));
                         });

}  // namespace
}  // namespace tavo::test
