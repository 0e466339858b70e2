// The whole program between real programs run as black boxes: crashmail
// tosses packets made with crashwrite into the JAM and *.MSG areas of its
// crashmail.prefs; vazuz reads that same file (CRASHMAILPREFS) and copies,
// moves and lists from those areas into JAM, Squish and *.MSG personal
// areas; jamnntpd serves the JAM personal area back over NNTP, and posts
// into a JAM echo area the run then finds. Last, the two programs' locks
// on one JAM base, with both running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "scan/fixture_tree.h"
#include "support/interop.h"
#include "support/jam_check.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

using Lines = std::vector<std::string>;
using Messages = std::vector<SquishMessage>;

constexpr const char* NAME = "Sysop Name";

// The tosser's areas, relative to its root: the tosser and the run both
// work there, so both resolve them alike.
const std::vector<TosserArea> AREAS = {{"ECHO.JAM", true, "echo/jam"}, {"ECHO.MSG", false, "echo/msg"}};

// `count` messages for `area`: the even ones to NAME, the others to All.
std::vector<PacketMessage> packets_for(const std::string& area, int count, int first = 1) {
  std::vector<PacketMessage> messages;
  for (int i = first; i < first + count; ++i) {
    PacketMessage m;
    m.from_name = "Sender " + std::to_string(i);
    m.from_address = "2:200/1";
    m.to_name = i % 2 == 0 ? NAME : "All";
    m.subject = "Subject " + std::to_string(i) + " in " + (area.empty() ? "netmail" : area);
    m.area = area;
    m.text = "Line one of " + std::to_string(i) + "\nline two\n\n  indented line four\n";
    messages.push_back(m);
  }
  return messages;
}

uint16_t type_of(const TosserArea& area) { return area.jam ? AREA_TYPE_JAM : AREA_TYPE_MSG; }

// A crashmail system in a fresh tree that has tossed `packets`; vazuz is
// configured with the same crashmail.prefs.
class TossedSystem {
 public:
  explicit TossedSystem(const std::vector<PacketMessage>& packets)
      : programs_(real_programs()), tosser_(programs_, tree.root(), AREAS) {
    for (const PacketMessage& m : packets)
      if (!tosser_.write_packet(m)) throw std::runtime_error("crashwrite failed");
    tossed = tosser_.toss();
  }

  // TAVO.CFG: NAME, the bare CRASHMAILPREFS (crashmail.prefs here) and `lines`.
  void configure(const Lines& lines) {
    Lines config = {"NAME \"" + std::string(NAME) + "\"", "CRASHMAILPREFS"};
    config.insert(config.end(), lines.begin(), lines.end());
    tree.write_config(config);
  }
  Messages area(const std::string& tag) const {
    for (const TosserArea& a : AREAS)
      if (a.tag == tag) return read_squish_base(tree.path(a.path), type_of(a));
    return read_squish_base(tree.path("netmail"), AREA_TYPE_MSG);
  }
  TosserSystem& tosser() { return tosser_; }

  SystemTree tree;
  Outcome tossed;

 private:
  RealPrograms programs_;
  TosserSystem tosser_;
};

class TosserInteropRun : public ::testing::Test {
 protected:
  void need_tosser() {
    const std::string missing = missing_programs({programs.crashmail, programs.crashwrite});
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  bool have_nntp_server() const { return missing_programs({programs.jamnntpd}, programs.jamnntpd_xlat).empty(); }

  RealPrograms programs = real_programs();
};

// The packets of every run: four in each area, one netmail and one for
// an area the tosser does not know, the last two to NAME. The tosser adds
// the unknown area to its crashmail.prefs, as a passthru area.
std::vector<PacketMessage> standard_packets() {
  std::vector<PacketMessage> all;
  for (const TosserArea& area : AREAS)
    for (const PacketMessage& m : packets_for(area.tag, 4)) all.push_back(m);
  all.push_back(packets_for("", 1, 2)[0]);
  all.push_back(packets_for("NO.SUCH", 1, 2)[0]);
  return all;
}

// The text of a *.MSG or Squish message ends at its first NUL; a JAM
// message's length is its own.
std::string text_of(const SquishMessage& m, uint16_t type) {
  return type == AREA_TYPE_JAM ? m.text : m.text.substr(0, m.text.find('\0'));
}

// The copy holds the source's header and control lines, and its text
// behind the note line.
void expect_copy(const SquishMessage& copy, const SquishMessage& source, uint16_t source_type,
                 const std::string& note, uint16_t personal_type) {
  SCOPED_TRACE(source.header.subject);
  EXPECT_EQ(copy.header.from_name, source.header.from_name);
  EXPECT_EQ(copy.header.to_name, source.header.to_name);
  EXPECT_EQ(copy.header.subject, source.header.subject);
  EXPECT_EQ(copy.header.origin, source.header.origin);
  EXPECT_EQ(copy.header.fts_date, source.header.fts_date);
  EXPECT_EQ(copy.control, source.control);
  EXPECT_EQ(text_of(copy, personal_type), note + text_of(source, source_type));
  if (personal_type == AREA_TYPE_JAM) {
    EXPECT_EQ(copy.text.find('\0'), std::string::npos);
  }
  EXPECT_TRUE(copy.header.attributes & ATTR_PRIVATE);
}

// A *.MSG copy of a *.MSG message, field by field as stored: the source's
// fields (the tosser leaves the packed dates empty; the copy gets them
// from the date text), the attributes of ATTRIBUTES, no reply links, and
// the source's body with the note behind its leading control lines.
void expect_stored_copy(const std::string& copy_file, const std::string& source_file_bytes, const std::string& note) {
  const StoredMessage copy = decode_stored_message(read_file(copy_file));
  const StoredMessage source = decode_stored_message(source_file_bytes);
  SCOPED_TRACE(source.subject);
  EXPECT_EQ(copy.from, source.from);
  EXPECT_EQ(copy.to, source.to);
  EXPECT_EQ(copy.subject, source.subject);
  EXPECT_EQ(copy.date, source.date);
  EXPECT_EQ(copy.orig_net, source.orig_net);
  EXPECT_EQ(copy.orig_node, source.orig_node);
  EXPECT_EQ(copy.dest_net, source.dest_net);
  EXPECT_EQ(copy.dest_node, source.dest_node);
  EXPECT_EQ(copy.attributes, ATTR_PRIVATE | ATTR_SENT);
  EXPECT_EQ(copy.reply_to, 0);
  EXPECT_EQ(copy.next_reply, 0);
  size_t text = 0;
  while (text < source.body.size() && source.body[text] == '\x01' && source.body.find('\r', text) != std::string::npos)
    text = source.body.find('\r', text) + 1;
  EXPECT_EQ(copy.body, source.body.substr(0, text) + note + source.body.substr(text));
}

// What the tosser stored of `sent`, as the run reads it.
void expect_tossed(const SquishMessage& stored, const PacketMessage& sent) {
  EXPECT_EQ(stored.header.from_name, sent.from_name);
  EXPECT_EQ(stored.header.to_name, sent.to_name);
  EXPECT_EQ(stored.header.subject, sent.subject);
  EXPECT_EQ(stored.text.substr(0, sent.text.size()), with_cr(sent.text)) << stored.text;
}

// The copies in the personal area, served by jamnntpd: sender, receiver,
// subject and body as tossed.
struct Served {
  PacketMessage sent;
  std::string note;     // the copy's first line
  std::string address;  // of the sender, as the source's header gives it
};

void expect_served(const RealPrograms& programs, const std::string& directory, const std::string& base,
                   const std::vector<Served>& copies) {
  std::filesystem::create_directories(directory);
  NntpServer server(programs, directory, {{"PERSONAL", base}});
  ASSERT_EQ(server.failure(), "");
  const std::string group = server.group("PERSONAL");
  ASSERT_EQ(group.substr(0, 4), "211 ") << group;
  EXPECT_EQ(std::stoul(group.substr(4)), copies.size()) << group;
  for (uint32_t n = 1; n <= copies.size(); ++n) {
    const auto& [sent, note, address] = copies[n - 1];
    SCOPED_TRACE(sent.subject);
    const Article article = server.article(n);
    ASSERT_EQ(article.status, 220);
    EXPECT_EQ(article.headers.at("X-JAM-From"), sent.from_name + " <" + address + ">");
    EXPECT_EQ(article.headers.at("X-JAM-To").substr(0, sent.to_name.size()), sent.to_name);
    EXPECT_EQ(article.headers.at("Subject"), sent.subject);
    const std::string body = unflowed(article.body);
    EXPECT_EQ(body.substr(0, note.size() + sent.text.size()), as_lines(note) + sent.text) << body;
    EXPECT_NE(body.find(" * Origin: " + sent.origin + " (2:200/1"), std::string::npos) << body;
  }
}

// The address as jamnntpd shows it.
std::string address_text(const NetAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) +
         (a.point != 0 ? "." + std::to_string(a.point) : "");
}

std::string note_of(const std::string& how, const std::string& tag) { return copy_note(how, tag); }

TEST_F(TosserInteropRun, CopiesMovesAndListsWhatCrashmailTossed) {
  need_tosser();
  struct Case {
    const char* type;
    uint16_t personal_type;
    const char* mode;
  } cases[] = {{"JAM", AREA_TYPE_JAM, "COPY"},       {"JAM", AREA_TYPE_JAM, "MOVE"},
               {"Squish", AREA_TYPE_SQUISH, "COPY"}, {"Squish", AREA_TYPE_SQUISH, "MOVE"},
               {"MSG", AREA_TYPE_MSG, "MOVE"},       {"JAM", AREA_TYPE_JAM, "LIST"}};
  const std::vector<PacketMessage> packets = standard_packets();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.mode);
    TossedSystem system(packets);
    ASSERT_EQ(system.tossed.exit_code, 0) << system.tossed.output;
    ASSERT_EQ(system.tosser().packets_waiting(), 0u);
    // What the tosser stored, read before the run: by tag, in number order.
    std::map<std::string, Messages> before;
    for (const char* tag : {"ECHO.JAM", "ECHO.MSG", "NETMAIL"}) before[tag] = system.area(tag);
    std::map<std::string, std::string> msg_files;  // the stored files of ECHO.MSG, by subject
    for (uint32_t n : msg_numbers(system.tree.path("echo/msg"))) {
      const std::string bytes = read_file(system.tree.path("echo/msg/" + std::to_string(n) + ".msg"));
      msg_files[decode_stored_message(bytes).subject] = bytes;
    }
    ASSERT_EQ(before["ECHO.JAM"].size(), 4u);
    ASSERT_EQ(before["ECHO.MSG"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      expect_tossed(before["ECHO.JAM"][i], packets[i]);
      expect_tossed(before["ECHO.MSG"][i], packets[4 + i]);
    }

    system.configure({std::string("TAVOTYPE ") + c.type, std::string("MODE ") + c.mode});
    const RunResult run = system.tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(run.has_line(area_line("NETMAIL", "Netmail, skipping.."))) << run.output;
    EXPECT_TRUE(run.has_line(area_line("NO.SUCH", "Passthru, skipping.."))) << run.output;

    // The personal messages, in the order of the crashmail.prefs: ECHO.JAM,
    // then ECHO.MSG; the netmail is not taken.
    std::vector<std::pair<std::string, SquishMessage>> personal;
    std::vector<Served> served;
    for (const char* tag : {"ECHO.JAM", "ECHO.MSG"})
      for (const SquishMessage& m : before[tag])
        if (m.header.to_name == NAME) personal.emplace_back(tag, m);
    ASSERT_EQ(personal.size(), 4u);
    const std::string how = std::string(c.mode) == "MOVE" ? "Moved" : "Copied";
    const Messages copies = read_squish_base(system.tree.path("personal"), c.personal_type);
    if (std::string(c.mode) == "LIST") {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies[0].header.subject, "Your mail!");
      for (const auto& [tag, m] : personal) {
        EXPECT_NE(copies[0].text.find(m.header.from_name), std::string::npos) << copies[0].text;
        EXPECT_NE(copies[0].text.find(m.header.subject), std::string::npos) << copies[0].text;
        EXPECT_NE(copies[0].text.find(tag), std::string::npos) << copies[0].text;
      }
    } else {
      ASSERT_EQ(copies.size(), personal.size());
      const std::vector<uint32_t> copy_numbers = msg_numbers(system.tree.path("personal"));
      for (size_t i = 0; i < copies.size(); ++i) {
        const auto& [tag, source] = personal[i];
        expect_copy(copies[i], source, std::string(tag) == "ECHO.JAM" ? AREA_TYPE_JAM : AREA_TYPE_MSG,
                    note_of(how, tag), c.personal_type);
        if (c.personal_type == AREA_TYPE_MSG && std::string(tag) == "ECHO.MSG") {
          expect_stored_copy(system.tree.path("personal/" + std::to_string(copy_numbers.at(i)) + ".msg"),
                             msg_files[source.header.subject], note_of(how, tag));
        }
        for (const PacketMessage& p : packets)
          if (p.subject == source.header.subject) served.push_back({p, note_of(how, tag), address_text(source.header.origin)});
      }
    }
    if (c.personal_type == AREA_TYPE_JAM) {
      EXPECT_EQ(check_jam_base(system.tree.path("personal")), "");
    }
    EXPECT_EQ(check_jam_base(system.tree.path("echo/jam"), false), "");

    // The sources: the personal ones marked received, or gone in MOVE; the
    // others, and the netmail, as they were.
    for (const char* tag : {"ECHO.JAM", "ECHO.MSG", "NETMAIL"}) {
      Messages expected;
      for (SquishMessage m : before[tag]) {
        const bool taken = m.header.to_name == NAME && std::string(tag) != "NETMAIL";
        if (taken && how == "Moved") continue;
        if (taken) m.header.attributes |= ATTR_RECEIVED;
        expected.push_back(m);
      }
      const Messages after = system.area(tag);
      ASSERT_EQ(after.size(), expected.size()) << tag;
      for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(std::string(tag) + " " + after[i].header.subject);
        EXPECT_EQ(after[i].header.subject, expected[i].header.subject);
        EXPECT_EQ(after[i].header.attributes & ATTR_RECEIVED, expected[i].header.attributes & ATTR_RECEIVED);
        EXPECT_EQ(after[i].text, expected[i].text);
      }
    }
    if (c.personal_type == AREA_TYPE_JAM && std::string(c.mode) != "LIST" && have_nntp_server())
      expect_served(programs, system.tree.path("nntp"), system.tree.path("personal"), served);
  }
}

// A message posted through jamnntpd into the tosser's JAM area, to NAME,
// is found and copied; the copy is served back with what was posted.
TEST_F(TosserInteropRun, AMessagePostedThroughJamnntpdIsFoundAndCopied) {
  need_tosser();
  if (!have_nntp_server()) GTEST_SKIP() << missing_programs({programs.jamnntpd}, programs.jamnntpd_xlat);
  TossedSystem system(packets_for("ECHO.JAM", 1));
  ASSERT_EQ(system.tossed.exit_code, 0) << system.tossed.output;
  std::filesystem::create_directories(system.tree.path("nntp-echo"));
  {
    NntpServer server(programs, system.tree.path("nntp-echo"), {{"ECHO.JAM", system.tree.path("echo/jam")}});
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(server.group("ECHO.JAM").substr(0, 3), "211");
    const std::string posted =
        server.post({"From: Poster Name <poster@example.org>", "Newsgroups: ECHO.JAM", "Subject: Posted for the sysop"},
                    "To: " + std::string(NAME) + "\nHello sysop,\nposted over NNTP.\n");
    ASSERT_EQ(posted.substr(0, 3), "240") << posted;
  }
  system.configure({"TAVOTYPE JAM", "MODE COPY"});
  const RunResult run = system.tree.run();
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Messages copies = read_squish_base(system.tree.path("personal"), AREA_TYPE_JAM);
  ASSERT_EQ(copies.size(), 1u) << run.output;
  EXPECT_EQ(copies[0].header.from_name, "Poster Name");
  EXPECT_EQ(copies[0].header.to_name, NAME);
  EXPECT_EQ(copies[0].header.subject, "Posted for the sysop");
  EXPECT_NE(copies[0].text.find("Hello sysop,\rposted over NNTP.\r"), std::string::npos) << copies[0].text;
  EXPECT_EQ(check_jam_base(system.tree.path("personal")), "");
  const Messages echo = system.area("ECHO.JAM");
  ASSERT_EQ(echo.size(), 2u);
  EXPECT_TRUE(echo[1].header.attributes & ATTR_RECEIVED);

  std::filesystem::create_directories(system.tree.path("nntp"));
  NntpServer server(programs, system.tree.path("nntp"), {{"PERSONAL", system.tree.path("personal")}});
  ASSERT_EQ(server.failure(), "");
  ASSERT_EQ(server.group("PERSONAL").substr(0, 6), "211 1 ");
  const Article article = server.article(1);
  ASSERT_EQ(article.status, 220);
  EXPECT_EQ(article.headers.at("X-JAM-From").substr(0, 11), "Poster Name");
  EXPECT_EQ(article.headers.at("X-JAM-To").substr(0, 10), NAME);
  EXPECT_EQ(article.headers.at("Subject"), "Posted for the sysop");
  EXPECT_NE(unflowed(article.body).find(as_lines(note_of("Copied", "ECHO.JAM")) + "Hello sysop,\nposted over NNTP.\n"),
            std::string::npos)
      << article.body;
}

// The run holds the JAM area's lock while it deletes a moved message:
// crashmail, tossing then, waits for it, gives up and leaves its packet;
// the next toss takes it.
TEST_F(TosserInteropRun, TheRunsLockKeepsCrashmailOut) {
  need_tosser();
  // Each try pauses the run one write later, on a system fresh from the
  // tosser, until the run is paused holding the lock.
  for (int writes = 0; writes < 40; ++writes) {
    TossedSystem system(packets_for("ECHO.JAM", 2));
    ASSERT_EQ(system.tossed.exit_code, 0) << system.tossed.output;
    system.configure({"TAVOTYPE MSG", "MODE MOVE"});
    ASSERT_TRUE(system.tosser().write_packet(packets_for("ECHO.JAM", 1, 3)[0]));
    bool held = false;
    Outcome toss;
    Launch launch;
    launch.program = std::getenv("VAZUZ_CRASH");
    launch.directory = system.tree.root();
    launch.environment = {{"TAVO_PAUSE_AFTER_WRITES", std::to_string(writes)}};
    launch.on_stop = [&] {
      File probe = File::open(system.tree.path("echo/jam.jhr"), OpenMode::read_write);
      held = probe.is_open() && !probe.try_lock(0, 1);
      if (held) toss = system.tosser().toss();
    };
    const Outcome run = run_child(launch);
    ASSERT_EQ(run.exit_code, 0) << "signal " << run.signal << " after " << writes << " writes\n" << run.output;
    if (!held) continue;

    EXPECT_TRUE(toss.has("Timeout when trying to lock JAM messagebase")) << toss.output;
    EXPECT_EQ(system.tosser().packets_waiting(), 1u);
    toss = system.tosser().toss();
    ASSERT_EQ(toss.exit_code, 0) << toss.output;
    EXPECT_EQ(system.tosser().packets_waiting(), 0u);
    EXPECT_EQ(check_jam_base(system.tree.path("echo/jam"), false), "");
    const Messages echo = system.area("ECHO.JAM");
    ASSERT_EQ(echo.size(), 2u);
    EXPECT_EQ(echo[0].header.subject, "Subject 1 in ECHO.JAM");
    EXPECT_EQ(echo[1].header.subject, "Subject 3 in ECHO.JAM");
    const Messages moved = read_squish_base(system.tree.path("personal"), AREA_TYPE_MSG);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].header.subject, "Subject 2 in ECHO.JAM");
    RecordProperty("paused_after_writes", writes);
    return;
  }
  FAIL() << "the run moved the message without ever holding the lock";
}

// crashmail, stopped while it holds the JAM area's lock in the middle of
// a toss, keeps a MOVE run from marking or deleting the message it copied:
// the run waits for the lock each time, gives up and says so, and the
// message stays in its area, unmarked. Once the tosser is done, the next
// run moves it. Nothing is lost, and the tosser's messages are all there.
TEST_F(TosserInteropRun, CrashmailsLockKeepsTheRunOut) {
  need_tosser();
  TossedSystem system(packets_for("ECHO.JAM", 2));
  ASSERT_EQ(system.tossed.exit_code, 0) << system.tossed.output;
  system.configure({"TAVOTYPE MSG", "MODE MOVE"});
  std::vector<PacketMessage> batch = packets_for("ECHO.JAM", 400, 3);
  for (PacketMessage& m : batch) m.to_name = "All";
  for (const PacketMessage& m : batch) ASSERT_TRUE(system.tosser().write_packet(m));

  const std::string output = system.tree.path("toss-output");
  const pid_t tosser = system.tosser().start_toss(output);
  auto tossing = [tosser] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(tosser), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  // Stop the tosser at a moment it holds the lock (seen again once stopped).
  File probe = File::open(system.tree.path("echo/jam.jhr"), OpenMode::read_write);
  ASSERT_TRUE(probe.is_open());
  bool stopped_holding = false;
  while (!stopped_holding && tossing()) {
    if (probe.try_lock(0, 1)) {
      probe.unlock(0, 1);
      continue;
    }
    ::kill(tosser, SIGSTOP);
    stopped_holding = !probe.try_lock(0, 1);
    if (!stopped_holding) {
      probe.unlock(0, 1);
      ::kill(tosser, SIGCONT);
    }
  }
  RunResult run;
  if (stopped_holding) run = system.tree.run();
  ::kill(tosser, SIGCONT);
  const Outcome toss = TosserSystem::finish_toss(tosser, output);
  ASSERT_EQ(toss.exit_code, 0) << toss.output;
  if (!stopped_holding) GTEST_SKIP() << "the tosser was never seen holding the lock";

  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Lines log = system.tree.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "ECHO.JAM: Error setting 'received' status!"), log.end()) << run.output;
  EXPECT_NE(std::find(log.begin(), log.end(), "ECHO.JAM: Cannot kill message #2!"), log.end()) << run.output;
  Messages echo = system.area("ECHO.JAM");
  ASSERT_EQ(echo.size(), 2u + batch.size());
  EXPECT_EQ(echo[1].header.subject, "Subject 2 in ECHO.JAM");
  EXPECT_FALSE(echo[1].header.attributes & ATTR_RECEIVED);
  EXPECT_EQ(check_jam_base(system.tree.path("echo/jam"), false), "");
  // Neither marked nor deleted, the message is left for the next run: its
  // copy is taken back.
  EXPECT_TRUE(read_squish_base(system.tree.path("personal"), AREA_TYPE_MSG).empty()) << run.output;

  const RunResult again = system.tree.run();
  ASSERT_EQ(again.exit_code, 0) << again.output;
  echo = system.area("ECHO.JAM");
  ASSERT_EQ(echo.size(), 1u + batch.size());
  for (const SquishMessage& m : echo) EXPECT_EQ(m.header.to_name, "All") << m.header.subject;
  EXPECT_EQ(check_jam_base(system.tree.path("echo/jam"), false), "");
  const Messages moved = read_squish_base(system.tree.path("personal"), AREA_TYPE_MSG);
  ASSERT_EQ(moved.size(), 1u) << again.output;
  EXPECT_EQ(moved[0].header.subject, "Subject 2 in ECHO.JAM");
}

// crashmail tosses a batch into the JAM area while runs move the mail to
// NAME out of it, one after the other: afterwards every message tossed is
// in exactly one place, whole, and the base reads whole.
TEST_F(TosserInteropRun, RunsMovingMailWhileCrashmailTossesLoseNothing) {
  need_tosser();
  TossedSystem system(packets_for("ECHO.JAM", 1));
  ASSERT_EQ(system.tossed.exit_code, 0) << system.tossed.output;
  const std::vector<PacketMessage> batch = packets_for("ECHO.JAM", 150, 2);
  for (const PacketMessage& m : batch) ASSERT_TRUE(system.tosser().write_packet(m));
  system.configure({"TAVOTYPE JAM", "MODE MOVE", "SCANFROM ALL"});

  std::atomic<bool> done{false};
  Outcome toss;
  std::thread tossing([&] {
    toss = system.tosser().toss();
    done = true;
  });
  int runs = 0;
  std::string failures;
  while (!done) {
    const RunResult run = system.tree.run();
    ++runs;
    if (run.exit_code != 0) failures += run.output;
  }
  tossing.join();
  ASSERT_EQ(toss.exit_code, 0) << toss.output;
  const RunResult last = system.tree.run();
  ASSERT_EQ(last.exit_code, 0) << last.output;
  EXPECT_EQ(failures, "");
  RecordProperty("runs_during_the_toss", runs);

  EXPECT_EQ(check_jam_base(system.tree.path("echo/jam"), false), "");
  EXPECT_EQ(check_jam_base(system.tree.path("personal")), "");
  std::multiset<std::string> to_name, to_all;
  for (const SquishMessage& m : read_squish_base(system.tree.path("personal"), AREA_TYPE_JAM)) {
    EXPECT_EQ(m.header.to_name, NAME);
    to_name.insert(m.header.subject);
  }
  for (const SquishMessage& m : system.area("ECHO.JAM")) {
    EXPECT_EQ(m.header.to_name, "All") << m.header.subject;
    to_all.insert(m.header.subject);
  }
  std::multiset<std::string> expected_name, expected_all = {"Subject 1 in ECHO.JAM"};
  for (const PacketMessage& m : batch) (m.to_name == NAME ? expected_name : expected_all).insert(m.subject);
  EXPECT_EQ(to_name, expected_name);
  EXPECT_EQ(to_all, expected_all);
}

}  // namespace
}  // namespace tavo::test
