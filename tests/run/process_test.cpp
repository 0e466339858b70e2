// The program started the ways a shell, cron or a pipeline may start it:
// with standard descriptors closed, and with stdout a pipe that stops
// being read. Whatever happens to the output, the run does its work and
// writes nothing into a file where it does not belong.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

enum class Output {
  file,             // stdout and stderr to a file
  closed_pipe,      // stdout a pipe whose reading end is closed before the start
  pipe_read_a_line  // stdout a pipe that is read up to its first line end, then closed
};

struct Start {
  std::set<int> closed;  // of descriptors 0 to 2, closed when the program starts
  Output output = Output::file;
};

struct Ended {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
};

// Sets up the child's descriptors 0 to 2 and starts the program; never returns.
[[noreturn]] void start_child(const std::string& directory, const std::vector<std::string>& args,
                              const Start& start, int pipe_end) {
  std::string output = directory + "/.child-output";
  int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = ::open("/dev/null", O_RDONLY);
  if (out < 0 || in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(pipe_end >= 0 ? pipe_end : out, 1);
  ::dup2(out, 2);
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  for (int fd : start.closed) ::close(fd);
  // A test runner may ignore SIGPIPE, and the child would inherit that.
  ::signal(SIGPIPE, SIG_DFL);
  const char* program = std::getenv("VAZUZ");
  if (program == nullptr) ::_exit(127);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(program, argv.data());
  ::_exit(127);
}

// Reads from `fd` until a line feed or the end, then closes it.
void read_a_line_and_close(int fd) {
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') {
  }
  ::close(fd);
}

Ended run_started(const SystemTree& tree, const std::vector<std::string>& args, const Start& start) {
  if (std::getenv("VAZUZ") == nullptr) throw std::runtime_error("VAZUZ is not set");
  int ends[2] = {-1, -1};
  if (start.output != Output::file && ::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) start_child(tree.root(), args, start, ends[1]);
  if (start.output != Output::file) {
    ::close(ends[1]);
    if (start.output == Output::closed_pipe) {
      ::close(ends[0]);
    } else {
      read_a_line_and_close(ends[0]);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  Ended ended;
  if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

StoredMessage to_john(const std::string& subject) {
  StoredMessage m;
  m.subject = subject;
  return m;
}

// A log holds nothing but its entries: every line break followed by a
// time stamp and "TAVO ".
bool only_log_entries(const std::string& log) {
  static const std::regex entry("(\r\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TAVO [^\r\n]*)*\r\n");
  return std::regex_match(log, entry);
}

TEST(ProcessStart, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  const std::set<int> cases[] = {{1}, {0}, {2}, {0, 1, 2}, {1, 2}};
  for (const std::set<int>& closed : cases) {
    for (bool with_log : {false, true}) {
      std::string name;
      for (int fd : closed) name += std::to_string(fd) + " ";
      SCOPED_TRACE("closed: " + name + (with_log ? "with a log" : "without a log"));
      SystemTree tree;
      tree.make_msg_area("echo");
      StoredMessage source = to_john("Hello");
      write_msg(tree.path("echo"), 1, source);
      std::string config = "NAME \"John Doe\"\nECHOAREA ECHO echo\nTAVOAREA personal\n";
      tree.write_file("TAVO.CFG", config + (with_log ? "LOG tavo.log\n" : ""));
      Ended ended = run_started(tree, {}, Start{closed, Output::file});
      EXPECT_EQ(ended.exit_code, 0);
      ASSERT_EQ(msg_numbers(tree.path("personal")), (std::vector<uint32_t>{1}));
      StoredMessage copy = source;
      copy.attributes = 0x0009;
      copy.body = copy_note("Copied", "ECHO") + source.body;
      // Decoded and encoded again, so only trailing NULs may differ.
      EXPECT_EQ(encode_stored_message(read_msg(tree.path("personal"), 1)), encode_stored_message(copy));
      StoredMessage marked = source;
      marked.attributes = 0x0004;  // received
      EXPECT_EQ(encode_stored_message(read_msg(tree.path("echo"), 1)), encode_stored_message(marked));
      if (with_log) {
        std::string log = tree.read_file("tavo.log");
        EXPECT_TRUE(only_log_entries(log)) << log;
        EXPECT_NE(log.find("TAVO Done! Total runtime:"), std::string::npos) << log;
      }
    }
  }
}

// MOVE over three areas while nobody reads the output any more: every
// message is moved and the run ends as usual.
TEST(ProcessStart, OutputNoOneReadsDoesNotStopTheRun) {
  for (Output output : {Output::closed_pipe, Output::pipe_read_a_line}) {
    SCOPED_TRACE(output == Output::closed_pipe ? "pipe closed at the start" : "pipe closed after a line");
    SystemTree tree;
    std::vector<std::string> config = {"NAME \"John Doe\"", "MODE MOVE"};
    for (int area = 1; area <= 3; ++area) {
      std::string dir = "echo" + std::to_string(area);
      tree.make_msg_area(dir);
      for (uint32_t n = 1; n <= 4; ++n) write_msg(tree.path(dir), n, to_john(dir + "/" + std::to_string(n)));
      config.push_back("ECHOAREA ECHO" + std::to_string(area) + " " + dir);
    }
    tree.write_config(config);
    Ended ended = run_started(tree, {}, Start{{}, output});
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exit_code, 0);
    for (int area = 1; area <= 3; ++area)
      EXPECT_TRUE(msg_numbers(tree.path("echo" + std::to_string(area))).empty()) << area;
    std::vector<uint32_t> moved = msg_numbers(tree.path("personal"));
    EXPECT_EQ(moved.size(), 12u);
    std::set<std::string> subjects;
    for (uint32_t n : moved) subjects.insert(read_msg(tree.path("personal"), n).subject);
    EXPECT_EQ(subjects.size(), 12u);
    std::vector<std::string> log = tree.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "End, TAVO/2 1.20 ");
  }
}

}  // namespace
}  // namespace tavo::test
