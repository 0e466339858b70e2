// The command line's answers, the check and the dry run on a terminal:
// plain lines, never the full display, so that they read as they scroll
// and can be paged; a fatal error of a run drawn in full follows the
// display, once more, on the line below it.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_run.h"
#include "support/temp_dir.h"

namespace tavo::test {
namespace {

const Environment TERMINAL = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};

TEST(Terminal, HelpCheckAndDryRunArePlainLines) {
  TempDir dir;
  write_file(dir.file("TAVO.CFG"), "NAME \"Sysop\"\nTAVOAREA personal\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* shown;
  } cases[] = {
      {{"--help"}, 0, "Usage: vazuz [-C configfile]"},
      {{"--version"}, 0, "TAVO/2 1.20"},
      {{"-x"}, 1, "vazuz: unknown switch '-x'\r\nUsage: vazuz"},
      {{"--check"}, 1, "TAVO.CFG: warning: No area to scan: a run finds no mail\r\n"},
      {{"--dry-run"}, 0, "Personal messages: 0 found, 0 would be taken.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    PtyRun run = run_on_terminal(dir.path(), TERMINAL, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_TRUE(run.has(c.shown)) << run.output;
  }
}

TEST(Terminal, FatalErrorFollowsTheDisplay) {
  TempDir dir;
  PtyRun run = run_on_terminal(dir.path(), TERMINAL);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.has("\x1b[2J")) << "the full display";
  // The cursor is put on the line below the display, the attributes reset,
  // and the error and its cause written there.
  const std::string end =
      "\x1b[0mvazuz: Can't open configfile! (TAVO.CFG)\r\nvazuz: Cause: No such file or directory: TAVO.CFG\r\n";
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
  EXPECT_NE(run.output.rfind("\x1b[23;1H"), std::string::npos);
}

}  // namespace
}  // namespace tavo::test
