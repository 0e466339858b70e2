// The display of the built vazuz on a pseudo-terminal: frames in UTF-8
// under a UTF-8 locale and in ASCII under any other, colours and NO_COLOR,
// and plain lines for TERM=dumb.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace tavo {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct PtyRun {
  int exit_code = -1;
  std::string output;  // everything the terminal was sent
  bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// What the master side reads until the child closes the terminal; gives
// up after a minute without a byte.
std::string read_terminal(int master) {
  std::string output;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) break;
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the child has closed its side
    }
  }
  return output;
}

// Runs vazuz in `directory` on an 80x25 pseudo-terminal with the locale
// variables cleared and `environment` set.
PtyRun run_on_terminal(const std::string& directory, const Environment& environment) {
  const char* vazuz = std::getenv("VAZUZ");
  if (vazuz == nullptr) ADD_FAILURE() << "VAZUZ names the program under test";
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) ADD_FAILURE() << "forkpty failed";
  if (child == 0) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "NO_COLOR", "TERM"}) ::unsetenv(name);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (vazuz == nullptr || ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execl(vazuz, vazuz, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  PtyRun run;
  run.output = read_terminal(master);
  ::close(master);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

bool all_ascii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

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
  EXPECT_FALSE(plain.has(";40m")) << plain.output;
  EXPECT_TRUE(plain.has("\x1b[0;7m")) << "the credit strip's light background";
}

TEST_F(PtyDisplayTest, DumbTerminalGetsPlainLines) {
  for (const char* term : {"dumb", ""}) {
    Environment environment = {{"LC_ALL", "C.UTF-8"}};
    if (*term != '\0') environment.emplace_back("TERM", term);
    PtyRun run = run_on_terminal(dir.path(), environment);
    EXPECT_EQ(run.exit_code, 0) << term;
    EXPECT_FALSE(run.has("\x1b")) << term << "\n" << run.output;
    EXPECT_TRUE(run.has("Reading: TAVO.CFG\r\n")) << term << "\n" << run.output;
    EXPECT_TRUE(run.has("Unknown keyword: KöRBIS")) << term;
  }
}

}  // namespace
}  // namespace tavo
