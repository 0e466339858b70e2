// Running a program under test as a child process: in a given directory,
// with extra environment variables, an optional file-size limit and
// optionally as an unprivileged user, its standard output and standard
// error captured apart (in files outside that directory, which the run
// leaves as it finds it), and, if it stops itself, a step of the test's
// own while it waits.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::test {

struct Launch {
  std::string program;  // path of the executable
  std::string directory;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> environment = {};  // added to ours
  long file_size_limit = -1;  // RLIMIT_FSIZE (SIGXFSZ ignored), -1: none
  // Called each time the child stops itself (SIGSTOP); the child is
  // continued when it returns.
  std::function<void()> on_stop = nullptr;
  // Run as the unprivileged user (become_unprivileged) when the test runs
  // as root, so that file modes stop the program; the child exits with
  // code 126 when it cannot give up root.
  bool unprivileged = false;
};

struct Outcome {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // the signal that ended the child, or 0
  std::string output;  // stdout
  std::string errors;  // stderr
  bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs the program to its end.
Outcome run_child(const Launch& launch);
// Starts the program of `launch` (its directory, arguments and environment)
// and returns at once with its process id; its standard output and error
// go together into the file `output_path`.
int start_child(const Launch& launch, const std::string& output_path);

// A process id no process has: that of a child that has ended.
int ended_process_id();

// The user and group a test drops root for: "nobody" on Debian.
constexpr unsigned UNPRIVILEGED_ID = 65534;
// In a child process running as root: gives up root for UNPRIVILEGED_ID
// (no supplementary groups). True when the process then runs as that user;
// a process not running as root is left as it is and true.
bool become_unprivileged();
// Whether a child can give up root here (tried in a child of its own).
bool can_become_unprivileged();
// Makes `path` and everything below it the unprivileged user's, so that
// a child run as that user may read and write the tree; nothing is done
// when not running as root.
void give_to_unprivileged(const std::string& path);

}  // namespace tavo::test
