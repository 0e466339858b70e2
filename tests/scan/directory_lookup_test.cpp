// A run on a tosser's layout: the bases of all areas side by side in one
// message base directory, none with a lastread file. Every missing
// lastread file is looked for in the other letter cases, and a run reads
// the directory for that once, however many areas it holds: the directory
// reads (getdents64 calls, counted with strace) do not grow with the areas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/formats.h"
#include "scan/fixture_tree.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

constexpr const char* STRACE = "/usr/bin/strace";

// Writes one message through the store of `type` into the base at `path`.
void add_message(const std::string& path, uint16_t type, const std::string& to) {
  AreaHandle* area = open_area(path, AREA_OPEN_CREATE_IF_MISSING, type);
  ASSERT_NE(area, nullptr) << path;
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr) << path;
  MessageHeader header;
  header.from_name = "Some Sender";
  header.to_name = to;
  header.subject = "Hello";
  const std::string text = "Hello there\r";
  const auto length = static_cast<uint32_t>(text.size());
  EXPECT_EQ(area->ops.write_message(message, 0, &header, text.data(), length, length, 0, nullptr), 0);
  EXPECT_EQ(area->ops.close_message(message), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
}

// `squish` Squish bases, a fifth as many JAM bases and four *.MSG areas in
// msgbase/, no lastread files anywhere; one message in the last Squish
// base is addressed to the sysop.
void make_tosser_tree(SystemTree& tree, int squish) {
  std::filesystem::create_directories(tree.path("msgbase"));
  std::vector<std::string> config = {"NAME \"John Doe\""};
  for (int i = 0; i < squish; ++i) {
    const std::string tag = "SQUISH." + std::to_string(i);
    add_message(tree.path("msgbase/" + tag), AREA_TYPE_SQUISH, i + 1 == squish ? "John Doe" : "Someone Else");
    config.push_back("ECHOAREA " + tag + " msgbase/" + tag + " $");
  }
  for (int i = 0; i < squish / 5; ++i) {
    const std::string tag = "JAM." + std::to_string(i);
    add_message(tree.path("msgbase/" + tag), AREA_TYPE_JAM, "Someone Else");
    std::filesystem::remove(tree.path("msgbase/" + tag + ".jlr"));
    config.push_back("ECHOAREA " + tag + " msgbase/" + tag + " -J");
  }
  for (int i = 0; i < 4; ++i) {
    const std::string tag = "MSG." + std::to_string(i);
    tree.make_msg_area("msgbase/" + tag);
    write_msg(tree.path("msgbase/" + tag), 1, StoredMessage{.to = "Someone Else"});
    config.push_back("ECHOAREA " + tag + " msgbase/" + tag);
  }
  tree.write_config(config);
}

// The getdents64 calls of one run on the tree; -1 when strace could not trace it.
long directory_reads(const SystemTree& tree) {
  ::setenv("TAVO_TEST_STRACE", STRACE, 1);
  RunOptions options;
  options.program_variable = "TAVO_TEST_STRACE";
  // The leak check of a sanitizer build cannot work under ptrace.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  options.environment.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
  const std::string counts = tree.path("strace.txt");
  RunResult run = tree.run({"-f", "-c", "-e", "trace=getdents64", "-o", counts, "--", std::getenv("VAZUZ")}, options);
  if (run.exit_code != 0) {
    ADD_FAILURE() << run.output;
    return -1;
  }
  std::istringstream lines(tree.read_file("strace.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() >= 5 && fields.back() == "getdents64") return std::stol(fields[3]);
  }
  return 0;
}

TEST(DirectoryLookupRun, ADirectoryIsReadOnceHoweverManyAreasItHolds) {
  if (::access(STRACE, X_OK) != 0) GTEST_SKIP() << "no " << STRACE << " (apt-get install strace) to count the reads";
  SystemTree probe;
  RunOptions options;
  ::setenv("TAVO_TEST_STRACE", STRACE, 1);
  options.program_variable = "TAVO_TEST_STRACE";
  if (probe.run({"-o", "/dev/null", "true"}, options).exit_code != 0) {
    GTEST_SKIP() << "strace cannot trace here (no ptrace)";
  }
  long reads[2] = {0, 0};
  const int areas[2] = {40, 200};
  for (int size = 0; size < 2; ++size) {
    SCOPED_TRACE(std::to_string(areas[size]) + " Squish areas");
    SystemTree tree;
    make_tosser_tree(tree, areas[size]);
    reads[size] = directory_reads(tree);
    ASSERT_GT(reads[size], 0);
    EXPECT_EQ(msg_numbers(tree.path("personal")).size(), 1u);  // the one personal message, copied
  }
  // Each missing lastread file once cost a read of the whole directory.
  EXPECT_LE(reads[1], reads[0] + 3) << "40 Squish areas: " << reads[0] << ", 200: " << reads[1];
}

}  // namespace
}  // namespace tavo::test
