// The interop harness: crashmail.prefs and packets for the tosser, and a
// jamnntpd started on a free loopback port with a small NNTP client.
#include "support/interop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace tavo::test {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string from_environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

constexpr const char* JAMNNTPD_ROOT = "/tmp/jamnntpd-i386/root";

// A port on 127.0.0.1 nobody listens on now.
int free_port() {
  // The address keeps port 0, so bind lets the kernel choose a port and getsockname reads back
  // which one. The probe is closed before returning so that the server can bind the port itself.
  // The result is -1 when a step fails.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (probe >= 0) ::close(probe);
  return port;
}

// Returns a connected socket the caller must close, or -1. SOCK_CLOEXEC keeps it out of programs
// started later, which would otherwise hold the connection open.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    timeval timeout{10, 0};  // no answer in 10 s: the test fails rather than hangs
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Puts a CR before each LF that lacks one and leaves existing CR LF pairs alone: "a\nb\r\n"
// becomes "a\r\nb\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

RealPrograms real_programs() {
  const std::string root = JAMNNTPD_ROOT;
  return RealPrograms{from_environment("TAVO_CRASHMAIL", "/usr/bin/crashmail"),
                      from_environment("TAVO_CRASHWRITE", "/usr/bin/crashwrite"),
                      from_environment("TAVO_JAMNNTPD", root + "/usr/sbin/jamnntpd"),
                      from_environment("TAVO_JAMNNTPD_XLAT", root + "/etc/jamnntpd.xlat")};
}

// Reports the first problem only, programs before the data file. An empty data_file means there is
// none to check.
std::string missing_programs(const std::vector<std::string>& programs, const std::string& data_file) {
  for (const std::string& program : programs) {
    if (::access(program.c_str(), X_OK) != 0) return "cannot run " + program + " (not installed?)";
  }
  if (!data_file.empty() && ::access(data_file.c_str(), R_OK) != 0) return "cannot read " + data_file;
  return "";
}

// ---- The tosser ----

TosserSystem::TosserSystem(const RealPrograms& programs, const std::string& root, const std::vector<TosserArea>& areas)
    : programs_(programs), root_(root), prefs_(root + "/crashmail.prefs"), packets_(root + "/packets") {
  // The directories named in the prefs are made up front. packets_waiting also relies on
  // root/packets, since directory_iterator throws when its directory is missing.
  for (const char* sub : {"packets", "inbound", "outbound", "tmp", "log", "netmail", "bad"}) {
    std::filesystem::create_directories(root + "/" + sub);
  }
  // Paths go between the quotes without escaping, so `root` must not contain a double quote.
  std::string prefs =
      "SYSOP \"Tosser Sysop\"\n"
      "LOGFILE \"" + root + "/log/crashmail.log\"\n"
      "LOGLEVEL 3\n"
      "DUPEFILE \"" + root + "/log/dupes\" 200\n"
      "DUPEMODE IGNORE\n"
      "DEFAULTZONE 2\n"
      "INBOUND \"" + root + "/inbound\"\n"
      "OUTBOUND \"" + root + "/outbound\"\n"
      "TEMPDIR \"" + root + "/tmp\"\n"
      "CREATEPKTDIR \"" + root + "/tmp\"\n"
      "PACKETDIR \"" + root + "/outbound\"\n"
      "STATSFILE \"" + root + "/log/stats\"\n"
      "AKA 2:200/100\n"
      "DOMAIN \"FidoNet\"\n"
      "NODE 2:200/1.0 \"\" \"\" AUTOADD\n"
      "NETMAIL \"NETMAIL\" 2:200/100 MSG \"" + root + "/netmail\"\n"
      "AREA \"BAD\" 2:200/100 MSG \"" + root + "/bad\"\n";
  for (const TosserArea& area : areas) {
    // `place` serves only to create directories; the prefs get area.path unchanged. For
    // "areas/general" a JAM area needs just root/areas, as its path is the stem of the base's
    // files, while a *.MSG area needs root/areas/general itself. The path must not be empty,
    // because front() reads its first character.
    const std::filesystem::path place = area.path.front() == '/' ? area.path : root + "/" + area.path;
    std::filesystem::create_directories(area.jam ? place.parent_path() : place);
    prefs += "AREA \"" + area.tag + "\" 2:200/100 " + (area.jam ? "JAM" : "MSG") + " \"" + area.path + "\"\n";
    prefs += "EXPORT 2:200/1\n";
  }
  write_file(prefs_, prefs);
}

bool TosserSystem::write_packet(const PacketMessage& message) {
  // The serial number gives each text file of this system its own name.
  const std::string text_file = root_ + "/tmp/text-" + std::to_string(serial_++);
  write_file(text_file, message.text);
  std::vector<std::string> args = {"DIR",     packets_,           "FROMNAME", message.from_name,
                                   "FROMADDR", message.from_address, "TONAME",   message.to_name,
                                   "TOADDR",  message.to_address, "SUBJECT",  message.subject,
                                   "ORIGIN",  message.origin,     "TEXT",     text_file};
  // Without the AREA argument the message is netmail.
  if (!message.area.empty()) {
    args.push_back("AREA");
    args.push_back(message.area);
  }
  // Counted before crashwrite runs, because success is judged by the packet count growing by
  // exactly one. The polling below lasts at most 200 times 10 ms, about 2 seconds, and is skipped
  // when crashwrite fails.
  const size_t before = packets_waiting();
  const Outcome outcome = run_child(Launch{.program = programs_.crashwrite, .directory = root_, .args = args});
  // Packet names come from the clock: a second packet in the same moment
  // may take the name of the first. Wait until it is a new file.
  for (int tries = 0; tries < 200 && outcome.exit_code == 0 && packets_waiting() == before; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove(text_file);
  return outcome.exit_code == 0 && packets_waiting() == before + 1;
}

Outcome TosserSystem::toss() {
  // Running in root_ makes the relative area paths of the prefs resolve there.
  return run_child(Launch{.program = programs_.crashmail, .directory = root_, .args = {"SETTINGS", prefs_, "TOSSDIR", packets_, "NOSECURITY"}});
}

// Forks directly instead of using run_child, which would wait for the end. The id returned belongs
// in finish_toss, with the same `output`; it is -1 when fork fails, which finish_toss accepts.
pid_t TosserSystem::start_toss(const std::string& output) const {
  std::vector<std::string> words = {programs_.crashmail, "SETTINGS", prefs_, "TOSSDIR", packets_, "NOSECURITY"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // `output` is already open at this point, so a relative name was taken from the caller's
    // directory and not from root_.
    if (out < 0 || in < 0 || ::chdir(root_.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

Outcome TosserSystem::finish_toss(pid_t tosser, const std::string& output) {
  Outcome outcome;
  int status = 0;
  // The test for a positive id matters: waitpid with -1 would wait for any child and could collect
  // an unrelated one. If there is nothing to wait for, exit_code stays -1 and signal 0.
  if (tosser > 0 && ::waitpid(tosser, &status, 0) == tosser) {
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  // Read after the wait, so the text is complete. It holds standard error too, and outcome.errors
  // stays empty.
  outcome.output = read_file(output);
  return outcome;
}

size_t TosserSystem::packets_waiting() const {
  size_t count = 0;
  // Each comparison adds 0 or 1, so other files in the directory do not count.
  for (const auto& entry : std::filesystem::directory_iterator(packets_)) count += entry.path().extension() == ".pkt";
  return count;
}

// ---- The NNTP server ----

std::string with_cr(std::string text) {
  // Replaces one character by one, so the length stays the same. The text must have bare LF line
  // ends: a CR LF would turn into two CRs.
  for (char& c : text) c = c == '\n' ? '\r' : c;
  return text;
}

std::string as_lines(std::string text) {
  for (char& c : text) c = c == '\r' ? '\n' : c;
  return text;
}

// Takes one leading space from each line and ends each with LF, including a last line that had no
// line end: "  a\r\n b" becomes " a\nb\n". After such a last line `at` lies beyond the size, which
// ends the loop.
std::string unflowed(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find("\r\n", at);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(at, end - at);
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    out += line + "\n";
    at = end + 2;
  }
  return out;
}

// Writes the server's configuration into `directory`, starts it and connects. Problems are kept in
// failure_ and not thrown, so a test must look at failure() before it sends commands. After an
// early return the destructor still clears up whatever was started.
NntpServer::NntpServer(const RealPrograms& programs, const std::string& directory,
                       const std::vector<std::pair<std::string, std::string>>& groups) {
  std::string group_lines;
  for (const auto& [tag, base] : groups) group_lines += tag + " A 2:200/100 " + base + "\n";
  write_file(directory + "/groups", group_lines);
  write_file(directory + "/allow", "127.0.0.1 * *\n");
  write_file(directory + "/users", "");
  const int port = free_port();
  if (port < 0) {
    failure_ = "no free port";
    return;
  }
  const std::string port_text = std::to_string(port);
  std::vector<std::string> words = {programs.jamnntpd, "-p", port_text, "-g", directory + "/groups", "-a",
                                    directory + "/allow", "-u", directory + "/users", "-x", programs.jamnntpd_xlat,
                                    "-l", directory + "/log", "-noecholog"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The server needs a moment before it listens, and until then connections are refused. 200 tries
  // with 25 ms between them allow about 5 seconds.
  for (int tries = 0; tries < 200 && socket_ < 0; ++tries) {
    socket_ = connect_to(port);
    if (socket_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (socket_ < 0) {
    failure_ = "jamnntpd does not answer on port " + port_text;
    return;
  }
  // The server speaks first. Its greeting has to be read here, or it would be taken for the answer
  // to the first command.
  const std::string greeting = line();
  if (greeting.substr(0, 3) != "200") failure_ = "jamnntpd greeted with \"" + greeting + "\"";
}

// Each half runs only if its part of the start succeeded. The check on pid_ is essential, since
// kill with -1 signals every process the user may signal. The final wait collects the server so
// that no zombie is left.
NntpServer::~NntpServer() {
  if (socket_ >= 0) {
    send("QUIT\r\n");
    line();
    ::close(socket_);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Loops because a send may take only part of the text. MSG_NOSIGNAL turns a closed connection into
// an error instead of a SIGPIPE that would end the test. The error is not reported, so callers
// notice it only by the answer they read.
void NntpServer::send(const std::string& text) {
  for (size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// One line of the answer without its CR LF; "" when the connection ends.
std::string NntpServer::line() {
  // One recv may bring part of a line or several lines, so what follows the first CR LF stays in
  // pending_ for the next call. An empty result can mean a blank line, a closed connection or the
  // 10 second timeout.
  for (;;) {
    const size_t end = pending_.find("\r\n");
    if (end != std::string::npos) {
      std::string text = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      return text;
    }
    char buffer[4096];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string NntpServer::group(const std::string& tag) {
  send("GROUP " + tag + "\r\n");
  return line();
}

Article NntpServer::article(uint32_t number) {
  send("ARTICLE " + std::to_string(number) + "\r\n");
  Article article;
  const std::string status = line();
  article.status = std::atoi(status.c_str());
  // Only 220 is followed by an article. Reading on after another status would wait for lines that
  // do not come. A lost connection gives "", which atoi turns into 0.
  if (article.status != 220) return article;
  bool in_body = false;
  // The bound is needed because line() keeps returning "" once the connection is gone, so the
  // final "." would never arrive.
  for (int lines = 0; lines < 100000; ++lines) {
    std::string text = line();
    // The end is tested before the stuffed dot is removed. A text line "." arrives as ".." and so
    // becomes "." without ending the article.
    if (text == ".") break;
    if (!text.empty() && text[0] == '.') text.erase(0, 1);
    if (in_body) {
      article.body += text + "\r\n";
    } else if (text.empty()) {
      // Only the first empty line separates headers from body; later ones are part of the body.
      in_body = true;
    } else if (const size_t colon = text.find(": "); colon != std::string::npos) {
      // Splits at the first ": ", so "Subject: Re: x" gives "Subject" and "Re: x". emplace leaves
      // an existing name alone, which keeps the first line of each.
      article.headers.emplace(text.substr(0, colon), text.substr(colon + 2));
    }
  }
  return article;
}

// Posting takes two steps: the article may follow only after the server answers 340. Any other
// answer is returned as the result and nothing more is sent.
std::string NntpServer::post(const std::vector<std::string>& headers, const std::string& body) {
  send("POST\r\n");
  const std::string ready = line();
  if (ready.substr(0, 3) != "340") return ready;
  std::string article;
  for (const std::string& header : headers) article += header + "\r\n";
  article += "\r\n" + with_crlf(body);
  // The closing "." must stand on a line of its own, so a body such as "hi" first gets its line
  // end and goes out as "hi\r\n.\r\n".
  if (article.size() < 2 || article.substr(article.size() - 2) != "\r\n") article += "\r\n";
  send(article + ".\r\n");
  return line();
}

}  // namespace tavo::test
