// The program as a sysop runs it: exit codes, what reaches the log (and
// what the log may be), and plain output when stdout is not a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

struct RunResult {
  int exit_code;
  std::string output;  // stdout
  std::string errors;  // stderr
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class VazuzTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir capture;  // the run's stdout and stderr, outside its directory

  // Runs vazuz in the test directory with stdout and stderr to files of their own.
  RunResult run(const std::string& arguments) {
    const char* vazuz = std::getenv("VAZUZ");
    EXPECT_NE(vazuz, nullptr) << "VAZUZ names the program under test";
    std::string command = "cd " + quoted(dir.path()) + " && " + quoted(vazuz ? vazuz : "false") + " " +
                          arguments + " > " + quoted(capture.file("out")) + " 2> " + quoted(capture.file("err"));
    int status = std::system(command.c_str());
    return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(capture.file("out")),
                     test::read_file(capture.file("err"))};
  }
  void file(const std::string& name, const std::string& bytes) {
    test::write_file(dir.file(name), bytes);
  }
};

TEST_F(VazuzTest, CompletedRunLogsBeginDoneEndInOrder) {
  file("tavo.log", "earlier run");
  file("TAVO.CFG", "NAME \"Sysop\"\nLOG tavo.log\nTAVOAREA personal\n");
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 0);
  // The run may cross a second boundary of the clock: any whole number of seconds.
  EXPECT_TRUE(std::regex_match(
      r.output, std::regex("Reading: TAVO\\.CFG\nWarning: no Squish\\.cfg specified!\n"
                           "Personal messages: 0 found, 0 taken\\.\nAlready received: 0, failed: 0\\.\n"
                           "Done! Total runtime: \\d+ seconds\\.\n")))
      << r.output;
  EXPECT_EQ(r.errors, "");
  std::string entry = "\r\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TAVO ";
  std::string log = test::read_file(dir.file("tavo.log"));
  EXPECT_TRUE(std::regex_match(log, std::regex("earlier run" + entry + "Begin, TAVO/2 1\\.20 " + entry +
                                               "Personal messages: 0 found, 0 taken\\." + entry +
                                               "Already received: 0, failed: 0\\." +
                                               entry + "Done! Total runtime: \\d+ seconds\\." +
                                               entry + "End, TAVO/2 1\\.20 \r\n")))
      << log;
}

// A fatal error is shown as every message is, and once more on stderr;
// the configuration that cannot be read is named with what the system
// said about it.
TEST_F(VazuzTest, MissingConfigurationEndsTheRunWithoutLog) {
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Can't open configfile! (TAVO.CFG)\nCause: No such file or directory: TAVO.CFG\n");
  EXPECT_EQ(r.errors, "vazuz: Can't open configfile! (TAVO.CFG)\nvazuz: Cause: No such file or directory: TAVO.CFG\n");
  r = run("-Cother.cfg");
  EXPECT_EQ(r.output, "Can't open configfile! (other.cfg)\nCause: No such file or directory: other.cfg\n");
  r = run("-C");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Can't open configfile! ()\nCause: No such file or directory\n");
  EXPECT_EQ(r.errors, "vazuz: Can't open configfile! ()\nvazuz: Cause: No such file or directory\n");
}

TEST_F(VazuzTest, ConfigurationFoundWithLetterCaseIgnored) {
  file("tavo.cfg", "LOG tavo.log\nTAVOAREA personal\n");
  EXPECT_EQ(run("").exit_code, 0);
}

TEST_F(VazuzTest, NoLogConfiguredWritesNoLog) {
  file("TAVO.CFG", "NAME \"x\"\nTAVOAREA personal\n");
  EXPECT_EQ(run("").exit_code, 0);
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u) << "only TAVO.CFG and the run lock personal.lck";
}

TEST_F(VazuzTest, LogThatCannotBeOpenedIsReportedAndTheRunGoesOn) {
  file("TAVO.CFG", "LOG nodir/tavo.log\nTAVOAREA personal\n");
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Can't open logfile! (nodir/tavo.log)\nCause: No such file or directory: nodir/tavo.log\n"),
            std::string::npos)
      << r.output;
}

TEST_F(VazuzTest, LogHeldByAnotherRunIsLeftAloneAndTheRunGoesOn) {
  file("tavo.log", "other run");
  file("TAVO.CFG", "LOG tavo.log\nTAVOAREA personal\n");
  File holder = File::open(dir.file("tavo.log"), OpenMode::append);
  ASSERT_TRUE(holder.try_lock(0, 0));
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Logfile in use by another run, no log! (tavo.log)\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(test::read_file(dir.file("tavo.log")), "other run");
}

// The log is a regular file: a named pipe (read by someone or not), a
// directory or a device is reported and the run goes on without a log.
TEST_F(VazuzTest, LogThatIsNoRegularFileIsReportedAndTheRunGoesOn) {
  ASSERT_EQ(::mkfifo(dir.file("read.fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(dir.file("unread.fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.file("logdir").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.file("null.log").c_str()), 0);
  File reader = File::open(dir.file("read.fifo"), OpenMode::read);
  ASSERT_TRUE(reader.is_open());
  for (const char* log : {"read.fifo", "unread.fifo", "logdir", "null.log"}) {
    file("TAVO.CFG", std::string("LOG ") + log + "\nTAVOAREA personal\n");
    RunResult r = run("");
    EXPECT_EQ(r.exit_code, 0) << log;
    EXPECT_NE(r.output.find("Logfile is not a regular file, no log! (" + std::string(log) + ")\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Done! Total runtime:"), std::string::npos) << r.output;
  }
  char byte;
  EXPECT_LE(reader.read(&byte, 1), 0) << "nothing was written into the pipe";
}

// A log is appended to through a symbolic link that leads to one, but never
// created through a link that leads nowhere.
TEST_F(VazuzTest, LogBehindASymbolicLink) {
  file("real.log", "earlier");
  ASSERT_EQ(::symlink("real.log", dir.file("linked.log").c_str()), 0);
  ASSERT_EQ(::symlink("target.log", dir.file("dangling.log").c_str()), 0);
  file("TAVO.CFG", "LOG linked.log\nTAVOAREA personal\n");
  EXPECT_EQ(run("").exit_code, 0);
  EXPECT_NE(test::read_file(dir.file("real.log")).find("earlier\r\n  "), std::string::npos);

  file("TAVO.CFG", "LOG dangling.log\nTAVOAREA personal\n");
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Can't open logfile! (dangling.log)\n"), std::string::npos) << r.output;
  EXPECT_FALSE(path_exists(dir.file("target.log")));
}

// Where the file system keeps no locks, the run logs without the lock and
// says so once.
TEST_F(VazuzTest, LogOnAFileSystemWithoutLocks) {
  file("tavo.log", "earlier");
  file("TAVO.CFG", "LOG tavo.log\nTAVOAREA personal\n");
  std::string command = "cd " + quoted(dir.path()) + " && TAVO_NO_LOCKS_ON=/tavo.log " +
                        quoted(VAZUZ_NOLOCK) + " > " + quoted(capture.file("out")) + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string output = test::read_file(capture.file("out"));
  const std::string said = "Can't lock logfile, logging without lock! (tavo.log)";
  size_t at = output.find(said);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find(said, at + 1), std::string::npos) << "said once";
  EXPECT_EQ(output.find("in use"), std::string::npos) << output;
  std::string log = test::read_file(dir.file("tavo.log"));
  for (const char* entry : {"TAVO Begin, TAVO/2 1.20 ", "TAVO Can't lock logfile", "TAVO Done!",
                            "TAVO End, TAVO/2 1.20 "})
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
}

TEST_F(VazuzTest, MissingSquishCfgEndsTheRun) {
  file("TAVO.CFG", "SQUISHCFG nosquish.cfg\nLOG tavo.log\n");
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "Reading: TAVO.CFG\nCan't open squish.cfg! (nosquish.cfg)\nCause: No such file or directory: nosquish.cfg\n");
  EXPECT_EQ(r.errors,
            "vazuz: Can't open squish.cfg! (nosquish.cfg)\nvazuz: Cause: No such file or directory: nosquish.cfg\n");
  EXPECT_FALSE(path_exists(dir.file("tavo.log")));
}

TEST_F(VazuzTest, PlainOutputCarriesNoEscapesAndMapsEveryByte) {
  const char config[] = "\x1b[31mX\x07 on\nNAME bad\x9b\nTAVOAREA personal\n";
  file("TAVO.CFG", std::string(config, sizeof config - 1));
  RunResult r = run("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x07'), std::string::npos);
  EXPECT_NE(r.output.find("Unknown keyword: \xE2\x86\x90[31MX\xE2\x80\xA2!\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Illegal name format in bad\xC2\xA2\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tavo
