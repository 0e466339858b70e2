// End-to-end LIST runs: a list too long for one summary goes on in the
// next "Your mail!" message, and a message is marked received only once a
// summary that lists it is written and closed: not when the summary cannot
// be written, and not when another program changed the message meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "scan/fixture_tree.h"
#include "support/squish_bases.h"
#include "support/squish_check.h"

namespace tavo::test {
namespace {

const std::string HEADING = "You have the following personal messages:";
const std::string CONTINUED = "You have the following personal messages (continued):";

StoredMessage numbered(uint32_t n) {
  StoredMessage m;
  m.from = "Sender " + std::to_string(n);
  m.subject = "Subject " + std::to_string(n);
  return m;
}

std::string entry(uint32_t n) {
  std::string number = std::to_string(n);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return "#" + number + " From: Sender " + std::to_string(n) + " (Subject " + std::to_string(n) + ")";
}

// `count` personal messages, numbered from 1, in ECHO1, and MODE LIST.
void make_list_tree(SystemTree& tree, uint32_t count, std::vector<std::string> extra = {}) {
  tree.make_msg_area("echo1");
  for (uint32_t n = 1; n <= count; ++n) write_msg(tree.path("echo1"), n, numbered(n));
  extra.insert(extra.begin(), {"NAME \"John Doe\"", "ECHOAREA ECHO1 echo1", "MODE LIST"});
  tree.write_config(extra);
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\r', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Checks the summaries `texts` as one list: the first starts it, each
// other one says it continues and repeats the area line, every one ends
// with tear and origin lines, and every one but the last of a `whole` list
// says the list goes on. Returns the entry lines of all, in order.
std::vector<std::string> listed_entries(const std::vector<std::string>& texts, bool whole = true) {
  std::vector<std::string> entries;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("summary " + std::to_string(i + 1));
    std::vector<std::string> lines = text_lines(texts[i].substr(0, texts[i].find('\0')));
    EXPECT_LE(texts[i].size(), 16000u);
    EXPECT_EQ(texts[i].find("Text too long"), std::string::npos);
    if (lines.size() < 6) {
      ADD_FAILURE() << texts[i];
      continue;
    }
    EXPECT_EQ(lines[0], i == 0 ? HEADING : CONTINUED);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Area: ECHO1");
    EXPECT_EQ(lines[lines.size() - 2], "--- TAVO/2 1.20");
    EXPECT_EQ(lines.back().rfind(" * Origin: ", 0), 0u);
    bool last = whole && i + 1 == texts.size();
    EXPECT_EQ(texts[i].find("Continued in the next message..") != std::string::npos, !last);
    for (const std::string& line : lines) {
      if (!line.empty() && line[0] == '#') entries.push_back(line);
    }
  }
  return entries;
}

std::vector<std::string> msg_summaries(const SystemTree& tree) {
  std::vector<std::string> texts;
  for (uint32_t n : msg_numbers(tree.path("personal"))) {
    StoredMessage m = read_msg(tree.path("personal"), n);
    EXPECT_EQ(m.from, "TAVO");
    EXPECT_EQ(m.to, "John Doe");
    EXPECT_EQ(m.subject, "Your mail!");
    texts.push_back(m.body);
  }
  return texts;
}

std::vector<std::string> squish_summaries(const SystemTree& tree) {
  std::vector<std::string> texts;
  for (const SquishMessage& m : read_squish_base(tree.path("personal"))) {
    if (m.header.subject == "Your mail!") texts.push_back(m.text);
  }
  return texts;
}

std::vector<std::string> entries_of(uint32_t first, uint32_t last) {
  std::vector<std::string> entries;
  for (uint32_t n = first; n <= last; ++n) entries.push_back(entry(n));
  return entries;
}

bool received(const SystemTree& tree, uint32_t n) {
  return (read_msg(tree.path("echo1"), n).attributes & 0x0004) != 0;
}

TEST(ListRun, ThousandMessagesAreListedInSummariesThatContinue) {
  SystemTree tree;
  make_list_tree(tree, 1000);
  RunResult run = tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> texts = msg_summaries(tree);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(listed_entries(texts), entries_of(1, 1000));
  for (uint32_t n = 1; n <= 1000; ++n) ASSERT_TRUE(received(tree, n)) << n;

  RunResult again = tree.run();
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(msg_summaries(tree).size(), texts.size());
}

// No summary can be written: nothing is marked, no half summary stays,
// and the next run lists everything. (The limit cuts the run's output
// file and log short too, so only the disk tells.)
TEST(ListRun, SummaryThatCannotBeWrittenMarksNothing) {
  SystemTree tree;
  make_list_tree(tree, 300);
  RunOptions options;
  options.file_size_limit = 4096;
  RunResult run = tree.run({}, options);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(msg_numbers(tree.path("personal")).empty());
  for (uint32_t n = 1; n <= 300; ++n) ASSERT_FALSE(received(tree, n)) << n;

  RunResult next = tree.run();
  ASSERT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(listed_entries(msg_summaries(tree)), entries_of(1, 300));
  for (uint32_t n = 1; n <= 300; ++n) ASSERT_TRUE(received(tree, n)) << n;
}

// The first summary fits under the file size limit, the second does not:
// only what the first lists is marked, and the next run lists the rest.
TEST(ListRun, OnlyWhatAWrittenSummaryListsIsMarked) {
  SystemTree tree;
  make_list_tree(tree, 1000, {"TAVOTYPE SQUISH"});
  RunOptions options;
  options.file_size_limit = 24000;
  RunResult run = tree.run({}, options);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(check_squish_base(tree.path("personal")), "");
  std::vector<std::string> first = squish_summaries(tree);
  ASSERT_EQ(first.size(), 1u) << run.output;
  std::vector<std::string> listed = listed_entries({first[0]}, false);
  ASSERT_FALSE(listed.empty());
  const uint32_t last_listed = static_cast<uint32_t>(listed.size());
  EXPECT_EQ(listed, entries_of(1, last_listed));
  for (uint32_t n = 1; n <= 1000; ++n) ASSERT_EQ(received(tree, n), n <= last_listed) << n;

  RunResult next = tree.run();
  ASSERT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(check_squish_base(tree.path("personal")), "");
  std::vector<std::string> all = squish_summaries(tree);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(listed_entries(std::vector<std::string>(all.begin() + 1, all.end())),
            entries_of(last_listed + 1, 1000));
  for (uint32_t n = 1; n <= 1000; ++n) ASSERT_TRUE(received(tree, n)) << n;
}

// While the run waits for the Squish personal area (locked here, as a
// tosser would), another program replaces message 2 and deletes message 4
// of the scanned area: the summary still lists them as found, but only
// message 3, unchanged, is marked.
TEST(ListRun, MessagesChangedBeforeTheSummaryAreReportedAndNotMarked) {
  SystemTree tree;
  make_list_tree(tree, 4, {"TAVOTYPE SQUISH"});
  write_squish_base(tree.path("personal"), {squish_message("John Doe", "Earlier", "x\r")});
  File personal = File::open(tree.path("personal.sqd"), OpenMode::read_write);
  ASSERT_TRUE(personal.try_lock(0, 1));
  BackgroundRun run(tree.root(), {}, ".run-output");
  ASSERT_TRUE(run.wait_for_output("Msg from Sender 4 (Subject 4)", 60));
  StoredMessage replacement = numbered(2);
  replacement.subject = "Another message";
  write_msg(tree.path("echo1"), 2, replacement);
  std::filesystem::remove(tree.path("echo1/4.msg"));
  ASSERT_TRUE(personal.close());
  RunResult result = run.finish();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(result.has_line("Msg #2 in ECHO1 changed meanwhile, not marked!")) << result.output;
  EXPECT_TRUE(result.has_line("Msg #4 in ECHO1 changed meanwhile, not marked!")) << result.output;
  std::vector<std::string> texts = squish_summaries(tree);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(listed_entries(texts), entries_of(1, 4));
  EXPECT_TRUE(received(tree, 1));
  EXPECT_EQ(read_msg(tree.path("echo1"), 2).attributes, 0);
  EXPECT_EQ(read_msg(tree.path("echo1"), 2).subject, "Another message");
  EXPECT_TRUE(received(tree, 3));
  EXPECT_FALSE(tree.exists("echo1/4.msg"));
}

}  // namespace
}  // namespace tavo::test
