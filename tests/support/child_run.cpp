#include "support/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace tavo::test {

namespace {

// Named by the child's process id, so that children running at the same
// time in one directory (a tosser and a run) keep their outputs apart.
std::string output_path_of(const std::string& directory, pid_t child) {
  return directory + "/.child-output-" + std::to_string(child);
}

}  // namespace

Outcome run_child(const Launch& launch) {
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int out = ::open(output_path_of(launch.directory, ::getpid()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::chdir(launch.directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (launch.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(launch.file_size_limit),
                   static_cast<rlim_t>(launch.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(launch.program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, launch.on_stop ? WUNTRACED : 0) < 0) continue;
    if (!WIFSTOPPED(status)) break;
    launch.on_stop();
    ::kill(child, SIGCONT);
  }
  const std::string output_path = output_path_of(launch.directory, child);
  Outcome outcome;
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.output = read_file(output_path);
  std::filesystem::remove(output_path);
  return outcome;
}

}  // namespace tavo::test
