// The line reader: line ends, empty and unterminated files, and the
// buffer boundaries at 512-byte refills and the 4096-byte buffer.
#include "config/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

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
      {"one\r\ntwo", {"one", "two"}},
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"a\rb\r\n", {"a\rb"}},    // a lone carriage return stays
      {"end\r", {"end\r"}},      // so does one without a line feed
      {"\r", {"\r"}},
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

TEST(LineReaderTest, OverlongFirstLineComesInPieces) {
  std::string line(10000, 'x');
  Lines lines = lines_of(line + "\nend\n");
  EXPECT_EQ(lines, (Lines{std::string(4096, 'x'), std::string(4096, 'x'), std::string(1808, 'x'),
                          "end"}));
}

TEST(LineReaderTest, LongLineBehindOthersIsSplitButNothingIsLost) {
  std::string head = "short\n";
  std::string line(4000, 'y');
  Lines lines = lines_of(head + line + "\ntail");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "short");
  EXPECT_EQ(lines.back(), "tail");
  std::string joined;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), LINE_BUFFER_SIZE);
    joined += lines[i];
  }
  EXPECT_EQ(joined, line);
}

// The piece rules exactly: a line still open at the end of the buffer is
// moved to the front; with less than one block of room behind it, it comes
// out as it is; otherwise whole blocks are read behind it, and without a
// line feed in them everything up to the end of the data is one piece.
TEST(LineReaderTest, PiecesOfALongLineFollowTheBufferRules) {
  std::string head = "short\n";
  std::string line(5000, 'y');
  // 4090 bytes of the line fill the first load: 6 bytes of room, no read.
  EXPECT_EQ(lines_of(head + line + "\nend"),
            (Lines{"short", std::string(4090, 'y'), std::string(910, 'y'), "end"}));

  std::string lines;
  Lines expected;
  for (int i = 0; i < 4; ++i) {
    expected.push_back(std::string(1000, char('a' + i)));
    lines += expected.back() + "\n";
  }
  // 92 bytes of the line are left at the end of the first load; 3584 bytes
  // (seven blocks) are read behind them, still without a line feed.
  expected.push_back(std::string(92 + 3584, 'y'));
  expected.push_back(std::string(5000 - 92 - 3584, 'y'));
  expected.push_back("end");
  EXPECT_EQ(lines_of(lines + line + "\nend\n"), expected);
}

TEST(LineReaderTest, LineFeedAsTheLastByteOfAFullBufferReadsOn) {
  std::string first(4095, 'f');
  EXPECT_EQ(lines_of(first + "\nsecond\r\nthird"), (Lines{first, "second", "third"}));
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
    bytes += expected.back() + (i % 3 ? "\n" : "\r\n");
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
  EXPECT_FALSE(open_line_reader(dir.path()));  // a directory: the first read fails
  // A named pipe (an echotoss "file" no one writes) is refused at once
  // instead of keeping the open waiting for a writer.
  ASSERT_EQ(::mkfifo(dir.file("echotoss.log").c_str(), 0644), 0);
  EXPECT_FALSE(open_line_reader(dir.file("echotoss.log")));
}

}  // namespace
}  // namespace tavo
