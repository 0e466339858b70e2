/*
 * Builds a system tree on disk, runs the program on it as a child process and reads back what the
 * run left. SystemTree writes configuration and areas and passes its runs to run_vazuz, which
 * waits for the end; BackgroundRun instead leaves the child going and polls its output file.
 * Messages pass through an encoder and a decoder that repeat the same fixed offsets, so a change
 * to one needs the same change in the other. BackgroundRun collects its child's status once and
 * remembers that, because a process id must not be used after it.
 */
#include "scan/fixture_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/coding.h"
#include "support/child_run.h"

namespace tavo::test {

namespace {

// Writes in place through a raw pointer and does not grow the string, so `out` must already reach
// offset + width. The number writers below need the same.
void put_field(std::string& out, size_t offset, size_t width, const std::string& text) {
  put_text(reinterpret_cast<uint8_t*>(out.data() + offset), width, text);
}

void put16(std::string& out, size_t offset, uint16_t value) {
  put_u16(reinterpret_cast<uint8_t*>(out.data() + offset), value);
}

void put32(std::string& out, size_t offset, uint32_t value) {
  put_u32(reinterpret_cast<uint8_t*>(out.data() + offset), value);
}

const uint8_t* at(const std::string& bytes, size_t offset) {
  return reinterpret_cast<const uint8_t*>(bytes.data() + offset);
}

std::string msg_path(const std::string& directory, uint32_t number) {
  return directory + "/" + std::to_string(number) + ".msg";
}

}  // namespace

// The fields fill the header without a gap: texts of 36 + 36 + 72 + 20 bytes end at 164, six
// 16-bit values at 176, two 32-bit values at 184 and three 16-bit values at 190, which is
// STORED_HEADER_SIZE.
std::string encode_stored_message(const StoredMessage& m) {
  std::string out(STORED_HEADER_SIZE, '\0');
  put_field(out, 0, 36, m.from);
  put_field(out, 36, 36, m.to);
  put_field(out, 72, 72, m.subject);
  put_field(out, 144, 20, m.date);
  put16(out, 164, m.times_read);
  // The order is easy to get wrong: the destination node stands before the origin node, but the
  // origin net before the destination net.
  put16(out, 166, m.dest_node);
  put16(out, 168, m.orig_node);
  put16(out, 170, m.cost);
  put16(out, 172, m.orig_net);
  put16(out, 174, m.dest_net);
  put32(out, 176, m.written);
  put32(out, 180, m.arrived);
  put16(out, 184, m.reply_to);
  put16(out, 186, m.attributes);
  put16(out, 188, m.next_reply);
  out += m.body;
  out += '\0';
  return out;
}

// Throws on less than a full header, since the reads below do not check bounds. Exactly 190 bytes
// give an empty body.
StoredMessage decode_stored_message(const std::string& bytes) {
  if (bytes.size() < STORED_HEADER_SIZE) throw std::runtime_error("short *.MSG file");
  StoredMessage m;
  m.from = get_text(at(bytes, 0), 36);
  m.to = get_text(at(bytes, 36), 36);
  m.subject = get_text(at(bytes, 72), 72);
  m.date = get_text(at(bytes, 144), 20);
  m.times_read = get_u16(at(bytes, 164));
  m.dest_node = get_u16(at(bytes, 166));
  m.orig_node = get_u16(at(bytes, 168));
  m.cost = get_u16(at(bytes, 170));
  m.orig_net = get_u16(at(bytes, 172));
  m.dest_net = get_u16(at(bytes, 174));
  m.written = get_u32(at(bytes, 176));
  m.arrived = get_u32(at(bytes, 180));
  m.reply_to = get_u16(at(bytes, 184));
  m.attributes = get_u16(at(bytes, 186));
  m.next_reply = get_u16(at(bytes, 188));
  // The encoder's closing NUL is dropped again here, so a body without trailing NULs of its own
  // comes back unchanged.
  m.body = bytes.substr(STORED_HEADER_SIZE);
  while (!m.body.empty() && m.body.back() == '\0') m.body.pop_back();
  return m;
}

void write_msg(const std::string& directory, uint32_t number, const StoredMessage& message) {
  write_file(msg_path(directory, number), encode_stored_message(message));
}

StoredMessage read_msg(const std::string& directory, uint32_t number) {
  return decode_stored_message(read_file(msg_path(directory, number)));
}

bool msg_exists(const std::string& directory, uint32_t number) {
  return std::filesystem::exists(msg_path(directory, number));
}

// A directory that cannot be opened gives an empty list instead of an exception, so tests can ask
// about an area the run did not create. Names must start with digits, as stoul throws otherwise.
std::vector<uint32_t> msg_numbers(const std::string& directory) {
  std::vector<uint32_t> numbers;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") {
      numbers.push_back(static_cast<uint32_t>(std::stoul(name)));
    }
  }
  // Directory order is unspecified; tests that read the copies in number order rely on this sort.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string u32_bytes(uint32_t value) {
  std::string out(4, '\0');
  put32(out, 0, value);
  return out;
}

// Carriage returns are removed wherever they stand in a line, and a final newline adds no empty
// line at the end.
std::vector<std::string> RunResult::lines() const {
  std::vector<std::string> result;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    result.push_back(line);
  }
  return result;
}

bool RunResult::has_line(const std::string& line) const {
  auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

// Searches the raw output, carriage returns included, unlike has_line, which compares whole
// cleaned lines.
bool RunResult::has_line_containing(const std::string& text) const {
  return output.find(text) != std::string::npos;
}

RunResult run_vazuz(const std::string& directory, const std::vector<std::string>& args,
                    const RunOptions& options) {
  const char* program = std::getenv(options.program_variable);
  if (program == nullptr) throw std::runtime_error(std::string(options.program_variable) + " is not set");
  // Launch is filled by position here, so the values must follow the order of its fields.
  Outcome outcome = run_child(Launch{program, directory, args, options.environment, options.file_size_limit, {}});
  RunResult result;
  // Death by a signal becomes 128 plus its number, so it cannot be taken for exit code 0.
  result.exit_code = outcome.signal != 0 ? 128 + outcome.signal : outcome.exit_code;
  result.output = std::move(outcome.output);
  result.errors = std::move(outcome.errors);
  return result;
}

BackgroundRun::BackgroundRun(const std::string& directory, const std::vector<std::string>& args,
                             const std::string& output_name)
    : output_path_(directory + "/" + output_name) {
  const char* program = std::getenv("VAZUZ");
  if (program == nullptr) throw std::runtime_error("VAZUZ is not set");
  pid_ = start_child(Launch{.program = program, .directory = directory, .args = args}, output_path_);
}

// Once the child has been waited for, its id may belong to another process, so it must not be
// killed. Otherwise the wait after the kill keeps a zombie from staying behind.
BackgroundRun::~BackgroundRun() {
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

// Without `wait`, waitpid returns 0 while the child runs and the answer is false. After the status
// has been collected, ended_ prevents a second waitpid, which would find no such child.
bool BackgroundRun::ended(bool wait) {
  if (!ended_ && ::waitpid(pid_, &status_, wait ? 0 : WNOHANG) == pid_) ended_ = true;
  return ended_;
}

// The file may not exist yet just after the start; that counts as no output.
std::string BackgroundRun::output() const {
  std::error_code ignored;
  return std::filesystem::exists(output_path_, ignored) ? tavo::test::read_file(output_path_) : "";
}

bool BackgroundRun::wait_for_output(const std::string& text, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < give_up) {
    if (output().find(text) != std::string::npos) return true;
    // The text may have arrived between the search above and the end of the run, so the output is
    // searched once more.
    if (ended(false)) return output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// If waiting fails, exit_code keeps its -1. The output is read after the wait so that it includes
// the last lines; `errors` stays empty.
RunResult BackgroundRun::finish() {
  RunResult result;
  if (ended(true)) {
    result.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  result.output = output();
  return result;
}

std::string area_line(const std::string& tag, const std::string& outcome) {
  std::string line = tag;
  // Pads or cuts to 40 characters: AREA2 gets 35 blanks, a longer tag loses its end.
  line.resize(40, ' ');
  line += "  " + outcome;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The second carriage return leaves an empty line between the note and the original text.
std::string copy_note(const std::string& how, const std::string& tag) {
  return "--> Note: " + how + " from " + tag + " by TAVO/2 1.20\r\r";
}

// A missing log gives no texts, and lines without " TAVO " are skipped. The text starts 6
// characters after the match, the length of that mark.
std::vector<std::string> log_texts(const std::string& path) {
  std::vector<std::string> texts;
  if (!std::filesystem::exists(path)) return texts;
  std::string content = read_file(path);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    // A last line without a line end is taken up to the end of the file; `start` then lies beyond
    // the size and the loop stops.
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    size_t tavo = line.find(" TAVO ");
    if (tavo != std::string::npos) texts.push_back(line.substr(tavo + 6));
    start = end + 2;
  }
  return texts;
}

SystemTree::SystemTree() = default;

void SystemTree::write_config(const std::vector<std::string>& lines) {
  std::string text;
  bool has_log = false, has_area = false;
  for (const std::string& line : lines) {
    // Eight characters are enough to hold TAVOAREA, and upper case lets a test write the keywords
    // in either case. A keyword behind leading blanks is not recognised, so the default line would
    // be added as well.
    std::string upper = line.substr(0, 8);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    has_log |= upper.rfind("LOG ", 0) == 0;
    has_area |= upper.rfind("TAVOAREA", 0) == 0;
    text += line + "\n";
  }
  if (!has_log) text += "LOG tavo.log\n";
  if (!has_area) text += "TAVOAREA personal\n";
  write_file("TAVO.CFG", text);
}

void SystemTree::make_msg_area(const std::string& relative) {
  std::filesystem::create_directories(path(relative));
}

void SystemTree::write_file(const std::string& relative, const std::string& bytes) {
  std::filesystem::path target = path(relative);
  std::filesystem::create_directories(target.parent_path());
  // The qualified name is needed: inside the class, write_file alone means the member. In
  // read_file below, the unqualified call would be the method calling itself.
  tavo::test::write_file(target.string(), bytes);
}

std::string SystemTree::read_file(const std::string& relative) const {
  return tavo::test::read_file(path(relative));
}

bool SystemTree::exists(const std::string& relative) const {
  return std::filesystem::exists(path(relative));
}

RunResult SystemTree::run(const std::vector<std::string>& args, const RunOptions& options) const {
  return run_vazuz(root(), args, options);
}

}  // namespace tavo::test
