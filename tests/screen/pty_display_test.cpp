// The display of the built vazuz on a pseudo-terminal: frames in UTF-8
// under a UTF-8 locale and in ASCII under any other, colours and NO_COLOR,
// and plain lines for TERM=dumb.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::Environment;
using test::PtyRun;
using test::run_on_terminal;

bool all_ascii(const std::string& text) {
  for (char c : text) {
    // Plain char may be signed, so a UTF-8 byte such as 0xE2 would compare as negative without the
    // cast, and text with such bytes would pass as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Each test starts the program in a fresh directory that holds just this small TAVO.CFG, so the
// screens depend on no other settings.
class PtyDisplayTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  void SetUp() override {
    // "\x94" is code page 437 for ö: the unknown keyword is shown in the
    // Recent Activity window.
    test::write_file(dir.file("TAVO.CFG"), "NAME \"Sysop\"\nTAVOAREA personal\nK\x94RBIS on\n");
  }
};

TEST_F(PtyDisplayTest, FramesFollowTheLocalesCharacterSet) {
  // LC_ALL outranks LC_CTYPE, which outranks LANG, so LC_ALL=C gives ASCII even with a UTF-8 LANG.
  // The xx_YY.UTF-8 case shows that UTF-8 in a name is not enough: the locale must exist.
  struct Case {
    const char* name;
    Environment environment;
    bool utf8;
  } cases[] = {
      {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, true},
      {"LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}, true},
      {"LC_CTYPE=C.UTF-8 under LANG=C", {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true},
      {"LC_ALL=C", {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false},
      {"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}}, false},
      {"no locale variable", {}, false},
      {"a locale not installed", {{"LC_ALL", "xx_YY.UTF-8"}}, false},
  };
  for (const Case& c : cases) {
    Environment environment = c.environment;
    // TERM=xterm is the same in all cases, so the locale variables are the one thing that varies.
    environment.emplace_back("TERM", "xterm");
    PtyRun run = run_on_terminal(dir.path(), environment);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_TRUE(run.has("\x1b[2J")) << c.name << ": the full display";
    EXPECT_TRUE(run.has(" Scanning Area ")) << c.name;
    if (c.utf8) {
      EXPECT_TRUE(run.has("┌ Scanning Area ──")) << c.name << "\n" << run.output;
      EXPECT_TRUE(run.has("│")) << c.name;
      EXPECT_TRUE(run.has("█")) << c.name;
      EXPECT_TRUE(run.has("Unknown keyword: KöRBIS")) << c.name << "\n" << run.output;
    } else {
      EXPECT_TRUE(all_ascii(run.output)) << c.name << "\n" << run.output;
      EXPECT_TRUE(run.has("+ Scanning Area --")) << c.name << "\n" << run.output;
      EXPECT_TRUE(run.has("|")) << c.name;
      EXPECT_TRUE(run.has("###")) << c.name;
      // The keyword's ö is the single byte 0x94, so it turns into one question mark, not one for
      // each UTF-8 byte.
      EXPECT_TRUE(run.has("Unknown keyword: K?RBIS")) << c.name << "\n" << run.output;
    }
  }
}

TEST_F(PtyDisplayTest, ColoursUnlessNoColor) {
  PtyRun coloured = run_on_terminal(dir.path(), {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
  EXPECT_TRUE(coloured.has("\x1b[0;36;40m┌")) << coloured.output;
  PtyRun plain = run_on_terminal(dir.path(),
                                 {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"NO_COLOR", "1"}});
  EXPECT_TRUE(plain.has("\x1b[0m┌")) << plain.output;
  // Colour sequences for a black background end in ;40m, so finding none shows that no such colour
  // was sent.
  EXPECT_FALSE(plain.has(";40m")) << plain.output;
  // Without colours, a light background is kept as reverse video, SGR 7.
  EXPECT_TRUE(plain.has("\x1b[0;7m")) << "the credit strip's light background";
}

TEST_F(PtyDisplayTest, DumbTerminalGetsPlainLines) {
  for (const char* term : {"dumb", ""}) {
    Environment environment = {{"LC_ALL", "C.UTF-8"}};
    // The empty string stands for the case where no TERM entry is added at all.
    if (*term != '\0') environment.emplace_back("TERM", term);
    PtyRun run = run_on_terminal(dir.path(), environment);
    EXPECT_EQ(run.exit_code, 0) << term;
    EXPECT_FALSE(run.has("\x1b")) << term << "\n" << run.output;
    // The line ends in \r\n because a terminal by default turns each written newline into that
    // pair.
    EXPECT_TRUE(run.has("Reading: TAVO.CFG\r\n")) << term << "\n" << run.output;
    EXPECT_TRUE(run.has("Unknown keyword: KöRBIS")) << term;
  }
}

}  // namespace
}  // namespace tavo
