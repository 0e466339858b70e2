// The line reader: the three kinds of line end, the byte order mark,
// empty and unterminated files, over-long lines, and the buffer
// boundaries at 512-byte refills and the 4096-byte buffer.
#include "config/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config_test_support.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

std::vector<std::string> all_lines(LineReader& reader) {
  std::vector<std::string> lines;
  while (auto line = next_line(reader)) lines.emplace_back(*line);
  EXPECT_FALSE(next_line(reader).has_value()) << "stays at the end";
  return lines;
}

std::vector<std::string> lines_of(const std::string& bytes) {
  auto reader = open_line_reader_bytes(bytes);
  EXPECT_TRUE(reader);
  return all_lines(*reader);
}

using Lines = std::vector<std::string>;

TEST(LineReaderTest, LineEndsAndSmallFiles) {
  struct Case {
    const char* bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},  // mixed
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\r\r\n", {"", ""}},  // a carriage return, then a pair
      {"\n\r", {"", ""}},     // a line feed, then a carriage return
      {"end\r", {"end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes;
}

TEST(LineReaderTest, ByteOrderMarkAtTheStartIsSkipped) {
  struct Case {
    const char* bytes;
    Lines lines;
  } cases[] = {
      {"\xEF\xBB\xBFNAME x\r\nLOG y", {"NAME x", "LOG y"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\n", {""}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},  // only the first
      {"x\n\xEF\xBB\xBFy", {"x", "\xEF\xBB\xBFy"}},         // only at the start
      {"\xEF\xBBx", {"\xEF\xBBx"}},                          // not a whole mark
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes;
}

TEST(LineReaderTest, ZeroBytesAreKept) {
  EXPECT_EQ(lines_of(std::string("a\0b\nc", 5)), (Lines{std::string("a\0b", 3), "c"}));
}

TEST(LineReaderTest, CarriageReturnEndingOneLoadAndLineFeedStartingTheNext) {
  std::string first(600, 'a');
  std::string second(3494, 'b');
  std::string bytes = first + "\n" + second + "\r" + "\nlast\n";
  ASSERT_EQ(first.size() + 1 + second.size() + 1, LINE_BUFFER_SIZE);
  EXPECT_EQ(lines_of(bytes), (Lines{first, second, "last"}));
}

TEST(LineReaderTest, CarriageReturnEndingOneLoadWithoutALineFeedBehind) {
  std::string first(600, 'a');
  std::string second(3494, 'b');
  std::string bytes = first + "\n" + second + "\r" + "next\rlast";
  EXPECT_EQ(lines_of(bytes), (Lines{first, second, "next", "last"}));
  EXPECT_EQ(lines_of(first + "\n" + second + "\r"), (Lines{first, second}));
  EXPECT_EQ(lines_of(first + "\n" + second + "\r\n"), (Lines{first, second}));
}

TEST(LineReaderTest, ExactlyOneBufferEndingInALineFeed) {
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 64; ++i) {
    expected.push_back(std::string(63, char('A' + i % 26)));
    bytes += expected.back() + "\n";
  }
  ASSERT_EQ(bytes.size(), LINE_BUFFER_SIZE);
  EXPECT_EQ(lines_of(bytes), expected);
}

// A line of up to LINE_LIMIT characters comes whole wherever it lies in
// the buffer; a longer one comes as its first LINE_LIMIT characters, its
// rest is dropped, and it counts once as cut. Every line end, also one
// split across two loads.
TEST(LineReaderTest, LongLinesWhereverTheyLie) {
  ASSERT_EQ(LINE_LIMIT, 3584u);
  for (size_t head : {0, 1, 100, 511, 512, 513, 3000, 3584}) {
    for (size_t length : {LINE_LIMIT - 1, LINE_LIMIT, LINE_LIMIT + 1, LINE_BUFFER_SIZE, 2 * LINE_BUFFER_SIZE + 7}) {
      for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE("head " + std::to_string(head) + ", line " + std::to_string(length) +
                     (end[0] == '\n' ? ", LF" : end[1] ? ", CR LF" : ", CR"));
        std::string bytes;
        Lines expected;
        if (head > 0) {
          expected.push_back(std::string(head - 1, 'h'));
          bytes += expected.back() + "\n";
        }
        std::string line;
        for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
        bytes += line + end + "next" + end + "end";
        expected.push_back(line.substr(0, LINE_LIMIT));
        expected.push_back("next");
        expected.push_back("end");
        auto reader = open_line_reader_bytes(bytes);
        ASSERT_TRUE(reader);
        EXPECT_EQ(all_lines(*reader), expected);
        EXPECT_EQ(reader->lines_cut, length > LINE_LIMIT ? 1u : 0u);
      }
    }
  }
}

// The reports go to the Recent Activity window of a fresh screen.
using LineReaderReports = test::ConfigTest;

TEST_F(LineReaderReports, EachOverlongLineIsCutAndReportedOnce) {
  std::string bytes = std::string(10000, 'x') + "\nshort\n" + std::string(5000, 'y') + "\r\nend\n" +
                      std::string(4000, 'z');
  auto reader = open_line_reader_bytes(bytes, "TAVO.CFG");
  ASSERT_TRUE(reader);
  EXPECT_EQ(all_lines(*reader), (Lines{std::string(LINE_LIMIT, 'x'), "short", std::string(LINE_LIMIT, 'y'),
                                       "end", std::string(LINE_LIMIT, 'z')}));
  EXPECT_EQ(reader->lines_cut, 3u);
  EXPECT_EQ(last_activity(2), "Line 1 too long, rest ignored! (TAVO.CFG)");
  EXPECT_EQ(last_activity(1), "Line 3 too long, rest ignored! (TAVO.CFG)");
  EXPECT_EQ(last_activity(), "Line 5 too long, rest ignored! (TAVO.CFG)");
}

// The tail of an over-long comment never becomes a line of its own.
TEST(LineReaderTest, TailOfAnOverlongLineIsNoLine) {
  std::string comment = "; " + std::string(4094, 'x') + std::string(45, ' ') + "MODE MOVE";
  EXPECT_EQ(lines_of(comment + "\r\nNAME x\r\n"), (Lines{comment.substr(0, LINE_LIMIT), "NAME x"}));
}

TEST(LineReaderTest, FileAcrossLoadsWithCrLfReadByPath) {
  test::TempDir dir;
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back("EchoArea AREA." + std::to_string(i) + "\t/msg/area" + std::to_string(i));
    bytes += expected.back() + "\r\n";
  }
  ASSERT_GT(bytes.size(), 2 * LINE_BUFFER_SIZE);
  test::write_file(dir.file("Squish.cfg"), bytes);
  auto reader = open_line_reader(dir.file("Squish.cfg"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(all_lines(*reader), expected);
}

TEST(LineReaderTest, ManyLinesAcrossRefillsComeOutUnchanged) {
  std::string bytes;
  Lines expected;
  unsigned seed = 7;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    size_t length = (seed >> 8) % 700;
    expected.push_back(std::string(length, char('a' + i % 26)));
    bytes += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  EXPECT_EQ(lines_of(bytes), expected);
}

TEST(LineReaderTest, FailedRefillEndsTheFile) {
  auto reader = open_line_reader_bytes("first\n" + std::string(3000, 'z'));
  ASSERT_TRUE(reader);
  EXPECT_EQ(*next_line(*reader), "first");
  reader->fail_reads = true;
  EXPECT_FALSE(next_line(*reader).has_value());
  EXPECT_FALSE(next_line(*reader).has_value());
}

TEST(LineReaderTest, FilesOpenedByPathIgnoringCase) {
  test::TempDir dir;
  test::write_file(dir.file("tavo.cfg"), "NAME \"x\"\r\nLOG x.log");
  auto reader = open_line_reader(dir.file("TAVO.CFG"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(all_lines(*reader), (Lines{"NAME \"x\"", "LOG x.log"}));
  close_line_reader(reader);
  EXPECT_FALSE(reader);

  EXPECT_FALSE(open_line_reader(dir.file("missing.cfg")));
  EXPECT_FALSE(open_line_reader(dir.path()));  // a directory
  // A named pipe (an echotoss "file" no one writes) is refused at once
  // instead of keeping the reads waiting for a writer; so is a device.
  ASSERT_EQ(::mkfifo(dir.file("echotoss.log").c_str(), 0644), 0);
  EXPECT_FALSE(open_line_reader(dir.file("echotoss.log")));
  EXPECT_FALSE(open_line_reader("/dev/zero"));
  // A link to a regular file is followed.
  ASSERT_EQ(::symlink("tavo.cfg", dir.file("linked.cfg").c_str()), 0);
  auto linked = open_line_reader(dir.file("linked.cfg"));
  ASSERT_TRUE(linked);
  EXPECT_EQ(all_lines(*linked), (Lines{"NAME \"x\"", "LOG x.log"}));
}

}  // namespace
}  // namespace tavo
