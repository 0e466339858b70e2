// The real programs on the other side of the interop tests, run as black
// boxes: a tosser (crashmail, with crashwrite to make its packets) that
// writes JAM and *.MSG areas, and an NNTP server for JAM bases (jamnntpd)
// that reads them back and posts into them.
//
// The tests find the programs through the environment (TAVO_CRASHMAIL,
// TAVO_CRASHWRITE, TAVO_JAMNNTPD and TAVO_JAMNNTPD_XLAT, set by
// tests/CMakeLists.txt) and fall back to the places the Debian packages
// use. A test that cannot find a program is skipped with the reason.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/child_run.h"

namespace tavo::test {

struct RealPrograms {
  std::string crashmail, crashwrite, jamnntpd, jamnntpd_xlat;
};
RealPrograms real_programs();
// "" when every file given can be run (or read, for the xlat file), else why not.
std::string missing_programs(const std::vector<std::string>& programs, const std::string& data_file = "");

// One message of a packet, as crashwrite makes it.
struct PacketMessage {
  std::string from_name = "Packet Sender";
  std::string from_address = "2:200/1";
  std::string to_name;
  std::string to_address = "2:200/100";
  std::string subject;
  std::string area;    // the echo tag; "" for netmail
  std::string origin = "An origin line";
  std::string text;    // lines ended by LF, as a text file holds them
};

// An area of the tosser: a JAM base (path without extension) or a *.MSG
// directory. A relative path is written into the crashmail.prefs as it
// stands, and resolves against the system's root, where the tosser runs.
struct TosserArea {
  std::string tag;
  bool jam = true;
  std::string path;
};

// A crashmail system under `root`: its crashmail.prefs with the areas
// given (the node 2:200/100, fed by 2:200/1; NETMAIL and BAD *.MSG areas
// in root/netmail and root/bad), its packet, log and work directories.
class TosserSystem {
 public:
  TosserSystem(const RealPrograms& programs, const std::string& root, const std::vector<TosserArea>& areas);

  const std::string& prefs() const { return prefs_; }
  // Writes one packet with crashwrite into the packet directory.
  bool write_packet(const PacketMessage& message);
  // Tosses every packet of the packet directory.
  Outcome toss();
  // The same, started and left going: the tosser's process id, with its
  // output going to `output`. finish_toss waits for its end.
  pid_t start_toss(const std::string& output) const;
  static Outcome finish_toss(pid_t tosser, const std::string& output);
  // Packets not tossed yet.
  size_t packets_waiting() const;

 private:
  RealPrograms programs_;
  std::string root_, prefs_, packets_;
  int serial_ = 0;
};

// A text with LF line ends as a message base holds it (CR line ends),
// and a stored text with LF line ends again.
std::string with_cr(std::string text);
std::string as_lines(std::string text);

// An article body sent as format=flowed, with LF line ends and the space
// that stuffs a line starting with a blank taken away (for texts with no
// line ending in a blank, so that no line is a flowed one).
std::string unflowed(const std::string& body);

// One article as an NNTP server gave it: header lines and the body with
// CR LF line ends and dot-stuffing taken away.
struct Article {
  int status = 0;
  std::map<std::string, std::string> headers;  // the first line of each name
  std::string body;
};

// jamnntpd serving JAM bases on 127.0.0.1 at a free port, from its start
// in the constructor until the destructor stops it.
class NntpServer {
 public:
  // `groups`: tag and base path (without extension) of each group.
  NntpServer(const RealPrograms& programs, const std::string& directory,
             const std::vector<std::pair<std::string, std::string>>& groups);
  ~NntpServer();
  NntpServer(const NntpServer&) = delete;
  NntpServer& operator=(const NntpServer&) = delete;

  // "" once the server answers, else why not.
  const std::string& failure() const { return failure_; }
  // The status line of GROUP `tag`.
  std::string group(const std::string& tag);
  // ARTICLE `number` of the group selected.
  Article article(uint32_t number);
  // POST of an article with the header lines and body given (LF or CR LF
  // line ends); the status line of the answer.
  std::string post(const std::vector<std::string>& headers, const std::string& body);

 private:
  std::string line();
  void send(const std::string& text);

  pid_t pid_ = -1;
  int socket_ = -1;
  std::string failure_;
  std::string pending_;
};

}  // namespace tavo::test
