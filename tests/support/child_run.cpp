/*
 * Runs programs as child processes by fork and exec. The caller builds the argument list before
 * forking; the child redirects its standard streams, changes directory, adds the environment and
 * executes the program. run_child waits for the end and gathers status and captured text into an
 * Outcome, while start_child hands back the process id at once. The remaining functions deal with
 * process ids and with giving up root, which happens in a child because it cannot be undone.
 */
#include "support/child_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace tavo::test {

Outcome run_child(const Launch& launch) {
  TempDir capture;
  const std::string output_path = capture.file("stdout");
  const std::string errors_path = capture.file("stderr");
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  // The pointers lead into the strings of `words`, so `words` must not change or go away before
  // execv. The null pointer ends the list, as execv requires.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // Code 127 stands for a failed setup here and for a failed execv below. Since the chdir comes
    // first, a relative program path resolves against launch.directory.
    if (out < 0 || err < 0 || in < 0 || ::chdir(launch.directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // An ignored signal stays ignored across execv, so a write past the limit fails with EFBIG
    // instead of killing the program. A limit of 0 counts as a limit.
    if (launch.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(launch.file_size_limit),
                   static_cast<rlim_t>(launch.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Root is given up last, after the capture files are open and the directory is entered, so
    // neither needs the unprivileged user's rights.
    if (launch.unprivileged && !become_unprivileged()) ::_exit(126);
    ::execv(launch.program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  for (;;) {
    // WUNTRACED makes waitpid report stops as well as the end. It is set only with an on_stop, so
    // on_stop is not called while empty.
    if (::waitpid(child, &status, launch.on_stop ? WUNTRACED : 0) < 0) continue;
    if (!WIFSTOPPED(status)) break;
    launch.on_stop();
    ::kill(child, SIGCONT);
  }
  Outcome outcome;
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.output = read_file(output_path);
  outcome.errors = read_file(errors_path);
  return outcome;
}

int start_child(const Launch& launch, const std::string& output_path) {
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Opened before the chdir, so a relative output_path is taken from the caller's directory and
    // not from launch.directory.
    int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::chdir(launch.directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(launch.program.c_str(), argv.data());
    ::_exit(127);
  }
  // The child has not been waited for; that is left to the caller.
  return child;
}

// Waiting for the child is what frees its id: until then it would remain as a zombie and the id
// would still exist.
int ended_process_id() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

bool become_unprivileged() {
  if (::geteuid() != 0) return true;
  // The order matters: setgroups and setgid need root, so setuid comes last. Called as root,
  // setuid changes the real, effective and saved ids together, which leaves no way back.
  return ::setgroups(0, nullptr) == 0 && ::setgid(UNPRIVILEGED_ID) == 0 && ::setuid(UNPRIVILEGED_ID) == 0 &&
         ::geteuid() == UNPRIVILEGED_ID;
}

bool can_become_unprivileged() {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(become_unprivileged() ? 0 : 1);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void give_to_unprivileged(const std::string& path) {
  if (::geteuid() != 0) return;
  (void)!::chown(path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  // The iterator does not follow links to directories, and lchown changes a link itself, so
  // nothing a link below `path` points to changes owner.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    (void)!::lchown(entry.path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID);
  }
}

}  // namespace tavo::test
