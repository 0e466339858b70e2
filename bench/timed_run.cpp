// timed-run: runs one command and reports its wall time, CPU times and peak
// resident memory, for the benchmark script.
//
//   timed-run [-C DIR] [-o STDOUT_FILE] -- COMMAND ARGS...
//
// The command runs in DIR with its standard output (and error) going to
// STDOUT_FILE, /dev/null by default, so a program that prints plain status
// lines when it is not on a terminal costs what it does in a toss script.
// One line goes to our standard output:
//   wall_us=N user_us=N sys_us=N maxrss_kb=N exit=N
// The times come from the monotonic clock around fork and wait4, the CPU
// times and peak memory from the child's own rusage.
//
// This is a tool of the benchmarks, not of the program, so it calls POSIX
// process services directly.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: timed-run [-C DIR] [-o STDOUT_FILE] -- COMMAND ARGS...\n");
  std::_Exit(2);
}

long long microseconds(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  std::string dir, output = "/dev/null";
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (i + 1 >= argc) usage();
    if (arg == "-C") dir = argv[++i];
    else if (arg == "-o") output = argv[++i];
    else usage();
  }
  if (i + 1 >= argc) usage();
  char** command = argv + i + 1;

  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("timed-run: fork");
    return 1;
  }
  if (child == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      std::perror("timed-run: chdir");
      std::_Exit(127);
    }
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) std::_Exit(127);
    ::execvp(command[0], command);
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("timed-run: wait4");
      return 1;
    }
  }
  auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_us=%lld user_us=%lld sys_us=%lld maxrss_kb=%ld exit=%d\n",
              static_cast<long long>(wall.count()), microseconds(usage.ru_utime),
              microseconds(usage.ru_stime), usage.ru_maxrss, code);
  return 0;
}
