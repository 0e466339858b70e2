// The status routines: where each window's lines land on the grid, the log
// entry format and the log file itself.
#include "report/status.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "screen/screen.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

// The screen grid, the display mode, the open log and current_area_tag are shared by the whole
// process. They are therefore set back around each test: a tag left behind would show up in the
// next test's log entries, and an open log would keep receiving them.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_screen();
    set_display_mode(DisplayMode::none);
    reset_status_output();
  }
  void TearDown() override {
    close_log(false);
    current_area_tag.clear();
  }
};

// Reads from the grid, with rows and columns counted from 0. A column past the end of the row
// makes substr throw, while a length that is too long is just shortened.
std::string row_text(int row, int column, size_t length) {
  return screen_row(row).substr(static_cast<size_t>(column), length);
}

TEST_F(StatusTest, LogEntryFormatHasLeadingZerosAndCrLf) {
  std::tm when{};
  when.tm_mday = 5;
  // tm_mon counts from 0, so 0 is Jan and 11 below is Dec.
  when.tm_mon = 0;
  when.tm_hour = 9;
  when.tm_min = 3;
  when.tm_sec = 7;
  EXPECT_EQ(format_log_entry("Hello", when), "\r\n  05 Jan 09:03:07 TAVO Hello");
  when.tm_mday = 31;
  when.tm_mon = 11;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  EXPECT_EQ(format_log_entry("x", when), "\r\n  31 Dec 23:59:58 TAVO x");
}

TEST_F(StatusTest, LogEntryCutsTextAtFiftyCharacters) {
  std::tm when{};
  when.tm_mday = 1;
  std::string fifty(50, 'a');
  std::string prefix = "\r\n  01 Jan 00:00:00 TAVO ";
  EXPECT_EQ(format_log_entry(fifty, when), prefix + fifty);
  // The 51st character is dropped. The limit applies to the text alone, as the time and the
  // program name in front of it do not count.
  EXPECT_EQ(format_log_entry(fifty + "b", when), prefix + fifty);
  // A bare line feed inside the text is written as CR LF, like the line breaks between entries.
  EXPECT_EQ(format_log_entry("a\nb", when), prefix + "a\r\nb");
}

TEST_F(StatusTest, LogFileGetsEntriesAppendedAndClosingLineBreak) {
  test::TempDir dir;
  std::string path = dir.file("tavo.log");
  test::write_file(path, "old content");
  ASSERT_TRUE(open_log(path));
  EXPECT_TRUE(log_is_open());
  write_log("first");
  // Sixty characters go in and the pattern below expects fifty, so the cut also holds on the way
  // through show_activity.
  show_activity(std::string(60, 'x'));
  show_scan_status("not logged", true);
  close_log(true);
  EXPECT_FALSE(log_is_open());
  std::string log = test::read_file(path);
  std::regex expected(
      "old content"
      "\r\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TAVO first"
      "\r\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TAVO x{50}"
      "\r\n");
  // The whole file has to match, which also proves that the scan status left no entry and that the
  // old content was kept.
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(StatusTest, ExistingLogIsFoundWithTheLetterCaseIgnored) {
  test::TempDir dir;
  test::write_file(dir.file("TAVO.LOG"), "old content");
  ASSERT_TRUE(open_log(dir.file("tavo.log")));
  write_log("appended");
  close_log(true);
  EXPECT_FALSE(path_exists(dir.file("tavo.log"))) << "no second log beside the first";
  std::string log = test::read_file(dir.file("TAVO.LOG"));
  // rfind with position 0 can match only at the start, so this asks whether the log begins with
  // the old content.
  EXPECT_EQ(log.rfind("old content\r\n  ", 0), 0u) << log;
  EXPECT_NE(log.find("TAVO appended\r\n"), std::string::npos) << log;
}

TEST_F(StatusTest, NothingIsLoggedWhileTheLogIsClosed) {
  test::TempDir dir;
  write_log("nowhere");
  show_activity("screen only");
  EXPECT_FALSE(path_exists(dir.file("tavo.log")));
}

TEST_F(StatusTest, SecondHolderOfTheLogIsRefused) {
  test::TempDir dir;
  std::string path = dir.file("tavo.log");
  ASSERT_EQ(open_log_file(path), LogOpen::opened);
  // A second open file description in this process conflicts like another copy.
  ASSERT_EQ(open_log_file(path), LogOpen::opened);  // reopening drops our own lock first
  // Opening the file still succeeds while the log holds it; only the attempt to lock shows that it
  // is taken.
  File other = File::open(path, OpenMode::append);
  ASSERT_TRUE(other.is_open());
  EXPECT_FALSE(other.try_lock(0, 0));
  close_log(false);
  EXPECT_TRUE(other.try_lock(0, 0));
  // Depends on the line above, where other took the lock that closing the log had freed. A log in
  // use and a path that cannot be opened are told apart, and after the refusal no log is open.
  EXPECT_EQ(open_log_file(path), LogOpen::in_use);
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(open_log_file(dir.file("missing/dir/tavo.log")), LogOpen::failed);
}

// New lines enter at the bottom row of their window, 20 for activity and 15 for personal mail, and
// push older ones up. The activity window has rows 18 to 20, so after the fourth line "one" is
// gone and "two" is at the top.
TEST_F(StatusTest, ActivityAndPersonalLinesScrollInsideTheirWindows) {
  show_activity("one");
  show_activity("two");
  EXPECT_EQ(row_text(20, 2, 3), "two");
  EXPECT_EQ(row_text(19, 2, 3), "one");
  show_activity("three");
  show_activity("four");
  EXPECT_EQ(row_text(18, 2, 3), "two");
  EXPECT_EQ(row_text(17, 2, 3), "   ");  // the frame row above is left alone
  show_personal("mail");
  EXPECT_EQ(row_text(15, 2, 4), "mail");
  EXPECT_EQ(row_text(20, 2, 4), "four");
  EXPECT_EQ(screen_cell(20, 2).attr, 0x07);
}

TEST_F(StatusTest, LongLinesStopAtTheRightFrame) {
  // Puts a frame character in column 79. Text starts in column 2, so 77 characters fill columns 2
  // to 78, and the rest must neither overwrite the frame nor wrap into row 21.
  vio_write_char_str_att("|", 20, 79, 0x03);
  show_activity(std::string(100, 'z'));
  EXPECT_EQ(row_text(20, 2, 77), std::string(77, 'z'));
  EXPECT_EQ(screen_cell(20, 79).ch, '|');
  EXPECT_EQ(screen_cell(21, 0).ch, ' ');
}

TEST_F(StatusTest, ScanLineIsCompletedBehindItsStart) {
  show_scan_status("continued first", false);  // before any line: column 2
  EXPECT_EQ(row_text(9, 2, 15), "continued first");
  // True starts a new line and moves the earlier one up to row 8; false writes behind the start of
  // the current line.
  show_scan_status("TAG  ", true);
  EXPECT_EQ(row_text(8, 2, 15), "continued first");
  show_scan_status("Empty area..", false);
  show_scan_status("Scanned", false);
  // Both completions begin at the same column, right behind the five characters of the tag, and
  // the old text is not cleared. "Scanned" covers the first seven characters of "Empty area..",
  // which leaves "rea..".
  EXPECT_EQ(row_text(9, 2, 19), "TAG  Scannedrea..  ");
}

// Runs `action` in plain mode with stdout sent to a file; returns the output.
template <typename Action>
std::string plain_output(Action action) {
  test::TempDir dir;
  std::string path = dir.file("stdout");
  File out = File::open(path, OpenMode::create_truncate);
  // Keeps a copy of the real stdout, because the dup2 below makes descriptor 1 refer to the file.
  int saved = dup(STDOUT_FILENO);
  dup2(out.fd(), STDOUT_FILENO);
  set_display_mode(DisplayMode::plain);
  action();
  set_display_mode(DisplayMode::none);
  // The output must have left any buffer by now, since whatever is written later goes to the real
  // stdout again. The copy is then closed so that no descriptor leaks.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return test::read_file(path);
}

TEST_F(StatusTest, PlainModePrintsCompleteLines) {
  std::string out = plain_output([] {
    show_scan_status("AREA.ONE    ", true);
    show_scan_status("Scanned 3 messages.", false);
    show_personal("Msg from Someone (Hello)");
    show_scan_status("AREA.TWO    Already Scanned, skipping..", true);
    // This area gets no outcome before the next one starts, so its line is printed as it stands,
    // without the trailing blanks.
    show_scan_status("AREA.THREE  ", true);
    show_scan_status("AREA.FOUR   ", true);
    // Byte 82 comes out as é in UTF-8 and ESC as a left arrow, so no raw escape character reaches
    // the output. The line also ends the one still waiting for AREA.FOUR.
    show_activity(std::string("caf\x82 \x1b", 6));
    finish_status_output();
  });
  EXPECT_EQ(out,
            "AREA.ONE    Scanned 3 messages.\n"
            "Msg from Someone (Hello)\n"
            "AREA.TWO    Already Scanned, skipping..\n"
            "AREA.THREE\n"
            "AREA.FOUR\n"
            "caf\xC3\xA9 \xE2\x86\x90\n");
}

// A line of another window given while an area line waits for its outcome
// comes after the area line; the outcome, when it follows, is a line of
// its own with the tag in front.
TEST_F(StatusTest, PlainModeKeepsAnAreasLinesBehindItsAreaLine) {
  std::string out = plain_output([] {
    show_scan_status("BAD.AREA    ", true);
    show_activity("Error in index!");
    show_activity("Error closing Area BAD.AREA!");
    show_scan_status("GOOD.AREA   ", true);
    show_personal("Msg from Someone (Hello)");
    // The personal line has already ended the area's line, so the tag is printed again with its
    // padding before the outcome.
    show_scan_status("Scanned 1 messages.", false);
    show_scan_status("LAST.AREA   ", true);
    show_activity("Error opening last!");
    // Ends the scan output, so that the line after it stands alone and is not tied to the last
    // area.
    finish_status_output();
    show_activity("Done!");
  });
  EXPECT_EQ(out,
            "BAD.AREA\n"
            "Error in index!\n"
            "Error closing Area BAD.AREA!\n"
            "GOOD.AREA\n"
            "Msg from Someone (Hello)\n"
            "GOOD.AREA   Scanned 1 messages.\n"
            "LAST.AREA\n"
            "Error opening last!\n"
            "Done!\n");
}

TEST_F(StatusTest, LogEntryNamesTheAreaOutsideTheCut) {
  std::tm when{};
  when.tm_mday = 1;
  std::string prefix = "\r\n  01 Jan 00:00:00 TAVO ";
  std::string fifty(50, 'e');
  // The tag and its colon come on top of the fifty characters: of the 53 passed in, only "cut" is
  // lost. An empty tag, as in the next check, adds no colon either.
  EXPECT_EQ(format_log_entry(fifty + "cut", when, "FIDO.SYSOP"), prefix + "FIDO.SYSOP: " + fifty);
  EXPECT_EQ(format_log_entry("Error in index!", when, ""), prefix + "Error in index!");
}

// While an area is being scanned, what show_activity and log_activity log
// names it; write_log and show_personal entries do not.
TEST_F(StatusTest, ActivityLoggedDuringAnAreaNamesIt) {
  test::TempDir dir;
  std::string path = dir.file("tavo.log");
  ASSERT_TRUE(open_log(path));
  // Set by hand here to stand for a scan in progress; it has to be cleared before "Done!", which
  // belongs to no area.
  current_area_tag = "LOCAL.CHAT";
  show_activity("Error in index!");
  log_activity("Error writing message!");
  write_log("Personal mail found in LOCAL.CHAT!");
  show_personal("Msg from Someone (Hello)");
  current_area_tag.clear();
  show_activity("Done!");
  close_log(true);
  std::string log = test::read_file(path);
  // Each entry is looked for from the program name to its line break, so an unwanted tag or extra
  // text would be noticed. For the last entry that break comes from close_log(true).
  for (const char* entry : {"TAVO LOCAL.CHAT: Error in index!\r\n", "TAVO LOCAL.CHAT: Error writing message!\r\n",
                            "TAVO Personal mail found in LOCAL.CHAT!\r\n", "TAVO Msg from Someone (Hello)\r\n",
                            "TAVO Done!\r\n"})
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
}

// A failure's cause is the Recent Activity line behind its text, and is
// logged whole, with the area's tag, however long the file's name; a
// cause not known adds nothing.
TEST_F(StatusTest, CauseFollowsItsFailureAndIsLoggedWhole) {
  test::TempDir dir;
  std::string path = dir.file("tavo.log");
  ASSERT_TRUE(open_log(path));
  // Long enough that the cause passes both the fifty characters of a log text and the 77 columns
  // of the window. The log has to keep it whole, while the screen line is cut.
  const std::string file = "/var/spool/fido/a/rather/long/path/to/the/personal/area/.tavo-new-4711-1";
  current_area_tag = "LOCAL.CHAT";
  show_failure("Error writing message!", FailureCause{.reason = "No space left on device", .file = file});
  EXPECT_EQ(row_text(19, 2, 22), "Error writing message!");
  EXPECT_EQ(row_text(20, 2, 77), ("Cause: No space left on device: " + file).substr(0, 77));
  current_area_tag.clear();
  // An empty cause must not add even a blank line: the failure text is still on the bottom row two
  // calls later, after system_cause(0, ...), where error number 0 means there is no cause either.
  show_failure("Error closing TAVO area!", FailureCause{});
  show_cause(system_cause(0, "nothing"));
  EXPECT_EQ(row_text(20, 2, 24), "Error closing TAVO area!");
  // With no file name the reason stands alone, without a colon behind it; without a tag, nothing
  // stands before "Cause".
  show_cause(system_cause(EACCES, ""));
  close_log(true);
  std::string log = test::read_file(path);
  EXPECT_NE(log.find("TAVO LOCAL.CHAT: Error writing message!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TAVO LOCAL.CHAT: Cause: No space left on device: " + file + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TAVO Error closing TAVO area!\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("nothing"), std::string::npos) << log;
  EXPECT_NE(log.find("TAVO Cause: Permission denied\r\n"), std::string::npos) << log;
}

TEST_F(StatusTest, CauseLinesArePrintedInPlainOutput) {
  std::string out = plain_output([] {
    show_scan_status("AREA", true);
    // Both lines come after the area line that was waiting, which is ended first, and each is a
    // line of its own.
    show_failure("Error opening area!", system_cause(ENOENT, "area.jdt"));
    finish_status_output();
  });
  EXPECT_EQ(out, "AREA\nError opening area!\nCause: No such file or directory: area.jdt\n");
}

// The log is a regular file, or a link to one that is there; nothing else
// is opened, and nothing is created through a link.
TEST_F(StatusTest, OnlyARegularFileBecomesTheLog) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.file("directory").c_str(), 0755), 0);
  test::write_file(dir.file("real.log"), "");
  // A relative target is resolved from the directory that holds the link, so these links work
  // wherever the test is run from.
  ASSERT_EQ(::symlink("real.log", dir.file("link.log").c_str()), 0);
  ASSERT_EQ(::symlink("missing.log", dir.file("dangling.log").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("fifo.log").c_str()), 0);
  // The pipe has no reader here; the call must come back with a refusal and not wait for one.
  EXPECT_EQ(open_log_file(dir.file("fifo")), LogOpen::not_regular);
  EXPECT_EQ(open_log_file(dir.file("fifo.log")), LogOpen::not_regular);
  EXPECT_EQ(open_log_file(dir.file("directory")), LogOpen::not_regular);
  EXPECT_EQ(open_log_file("/dev/null"), LogOpen::not_regular);
  // A dangling link counts as a failed open and not as a wrong kind of file, and the check below
  // makes sure its target was not created.
  EXPECT_EQ(open_log_file(dir.file("dangling.log")), LogOpen::failed);
  EXPECT_FALSE(path_exists(dir.file("missing.log")));
  EXPECT_FALSE(log_is_open());
  EXPECT_EQ(open_log_file(dir.file("link.log")), LogOpen::opened);
  write_log("through the link");
  close_log(false);
  // The entry is read from the target under its own name, which shows that the link was followed
  // and not replaced by a new file.
  EXPECT_NE(test::read_file(dir.file("real.log")).find("through the link"), std::string::npos);
}

}  // namespace
}  // namespace tavo
