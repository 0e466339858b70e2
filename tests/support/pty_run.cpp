/*
 * Runs the program named by VAZUZ on a pseudo-terminal and collects what it writes there. The
 * child gets the terminal as its standard streams and a controlled environment; the parent reads
 * the master side until the output ends and only then waits for the exit status.
 */
#include "support/pty_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavo::test {

namespace {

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

}  // namespace

PtyRun run_on_terminal(const std::string& directory, const Environment& environment,
                       const std::vector<std::string>& args) {
  // ADD_FAILURE marks the test failed but does not stop it, so a missing VAZUZ still goes on to a
  // child that exits with 127.
  const char* vazuz = std::getenv("VAZUZ");
  if (vazuz == nullptr) ADD_FAILURE() << "VAZUZ names the program under test";
  std::vector<std::string> words{vazuz != nullptr ? vazuz : ""};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Passed to forkpty so that the terminal has its size before the program starts and asks for it.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) ADD_FAILURE() << "forkpty failed";
  if (child == 0) {
    // Cleared before `environment` is applied, so a test can still set TERM or a locale of its
    // own.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "NO_COLOR", "TERM"}) ::unsetenv(name);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (vazuz == nullptr || ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execv(vazuz, argv.data());
    ::_exit(127);
  }
  PtyRun run;
  // Read before waiting: a child that fills the terminal's buffer blocks until someone reads, and
  // would never exit.
  run.output = read_terminal(master);
  ::close(master);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace tavo::test
