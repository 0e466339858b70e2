// The order in which a MOVE's changes reach the disk: the built program,
// with a record of its fsync, rename and unlink calls (vazuz_syncwatch),
// moves messages out of a *.MSG area. Before it deletes a source, the copy
// of that source is on the disk (the personal area's files flushed, and a
// *.MSG copy's name too), so that a power cut at any moment leaves every
// message in one place at least.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robustness/robustness_fixture.h"
#include "support/temp_dir.h"

namespace tavo::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

class Durability : public ::testing::TestWithParam<Store> {};

TEST_P(Durability, EveryCopyIsOnTheDiskBeforeItsSourceIsDeleted) {
  Tree tree(GetParam());
  std::vector<Letter> letters;
  for (int i = 1; i <= 4; ++i) letters.push_back(letter_about("mine " + std::to_string(i), true));
  tree.add_area("ECHO", "echo", Store::msg, letters);
  tree.write_config({"MODE MOVE"});
  const std::string log = tree.path("sync.log");
  Outcome run = tree.run({{"TAVO_SYNC_LOG", log}}, -1, VAZUZ_SYNCWATCH);
  ASSERT_EQ(run.exit_code, 0) << run.output;

  const std::string personal = tree.personal_path();
  const std::string echo = tree.path("echo") + "/";
  int deleted = 0;
  bool flushed_since = false;  // a file of the personal area, since the last deletion
  bool named_since = true;     // a *.MSG copy's directory, after its rename
  for (const std::string& line : lines_of(read_file(log))) {
    if (starts_with(line, "fsync " + personal)) {
      flushed_since = true;
      if (line == "fsync " + personal) named_since = true;  // the directory itself
    } else if (starts_with(line, "rename ") && line.find(" " + personal + "/") != std::string::npos) {
      named_since = false;  // a *.MSG copy got its name: the directory is flushed next
    } else if (starts_with(line, "unlink " + echo)) {
      ++deleted;
      EXPECT_TRUE(flushed_since) << "deleted before its copy was flushed: " << line;
      EXPECT_TRUE(named_since) << "deleted before its copy's name was flushed: " << line;
      flushed_since = false;
    }
  }
  EXPECT_EQ(deleted, 4) << read_file(log);
  EXPECT_EQ(read_letters(tree.path("echo"), Store::msg)->size(), 0u);
  EXPECT_EQ(read_letters(personal, GetParam())->size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Personal, Durability, ::testing::Values(Store::msg, Store::squish));

}  // namespace
}  // namespace tavo::test
