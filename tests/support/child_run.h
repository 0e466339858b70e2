// Running a program under test as a child process: in a given directory,
// with extra environment variables and an optional file-size limit, its
// standard output and standard error captured apart (in files outside
// that directory, which the run leaves as it finds it), and, if it stops
// itself, a step of the test's own while it waits.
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

// A process id no process has: that of a child that has ended.
int ended_process_id();

}  // namespace tavo::test
