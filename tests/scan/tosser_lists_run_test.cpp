// End-to-end runs on systems whose areas are listed by a fidoconfig and a
// crashmail.prefs: *.MSG, Squish and JAM areas, defaults, variables, a
// DOS-made include in CR LF with C:\ paths under PATHMAP, the netmail,
// dupe, bad-mail and passthru areas, tags listed twice, the sysop's name
// as the NAME, JAMUSER, and a list that is not there. Each run is checked
// by what it left in the areas and the personal area.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "scan/fixture_tree.h"
#include "support/jam_check.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

using Lines = std::vector<std::string>;

std::string with_crlf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string with_lf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One base of the system: its tag, where it is, its format, and the
// subjects of its messages (each to `to`).
struct Base {
  const char* tag;
  const char* path;
  uint16_t type;
};

// The system: every base holds a message to John Doe (the fidoconfig's
// sysop) with the subject "<tag> for John", and one to All.
//   fido/config           the fidoconfig (LF), naming fido/dos.cfg as a DOS path
//   fido/dos.cfg          a DOS-made include (CR LF, C:\FIDO paths)
//   cm/crashmail.prefs    the crashmail.prefs
const Base BASES[] = {
    {"FC.SQUISH", "fido/bases/squish", AREA_TYPE_SQUISH},  // -b Squish from EchoAreaDefaults
    {"FC.MSG", "fido/bases/msg", AREA_TYPE_MSG},
    {"FC.JAM", "fido/bases/jam", AREA_TYPE_JAM},
    {"FC.LOCAL", "fido/bases/local", AREA_TYPE_JAM},
    {"NETMAIL", "fido/bases/netmail", AREA_TYPE_MSG},
    {"DUPES", "fido/bases/dupes", AREA_TYPE_SQUISH},
    {"BAD", "fido/bases/bad", AREA_TYPE_MSG},
    {"DOS.JAM", "fido/bases/dosjam", AREA_TYPE_JAM},
    {"DOS.AGAIN", "fido/bases/dosagain", AREA_TYPE_JAM},  // FC.JAM listed again: never read
    {"CM.JAM", "cm/jam", AREA_TYPE_JAM},
    {"CM.MSG", "cm/msg", AREA_TYPE_MSG},
    {"CM.AGAIN", "cm/fcmsg", AREA_TYPE_MSG},  // FC.MSG listed again: never read
    {"CM.NET", "cm/netmail", AREA_TYPE_MSG},
};

// The tags whose mail a run without -F and FORCE takes.
const std::set<std::string> SCANNED = {"FC.SQUISH", "FC.MSG", "FC.JAM", "FC.LOCAL", "BAD", "DOS.JAM", "CM.JAM", "CM.MSG"};

std::string subject_of(const std::string& tag) { return tag + " for John"; }

struct ListedSystem {
  ListedSystem() {
    for (const Base& base : BASES) {
      if (base.type == AREA_TYPE_MSG) tree.make_msg_area(base.path);
      std::filesystem::create_directories(std::filesystem::path(tree.path(base.path)).parent_path());
      write_squish_base(tree.path(base.path),
                        {squish_message("All", base.tag + std::string(" for all"), "Hello all\r"),
                         squish_message("John Doe", subject_of(base.tag), "Hello John, in " + std::string(base.tag) + "\r")},
                        base.type);
    }
    tree.write_file("fido/config",
                    with_lf({"# The areas of this node", "Sysop John Doe", "set BASES=fido/bases",
                             "EchoAreaDefaults -b Squish", "EchoArea FC.SQUISH [BASES]/squish 2:280/1",
                             "EchoArea FC.MSG [BASES]/msg -b Msg", "EchoArea FC.JAM [BASES]/jam -b Jam -g A",
                             "EchoAreaDefaults OFF", "LocalArea FC.LOCAL [BASES]/local -b Jam",
                             "NetmailArea NETMAIL [BASES]/netmail", "DupeArea DUPES [BASES]/dupes -b Squish",
                             "BadArea BAD [BASES]/bad", "EchoArea FC.PASS Passthrough",
                             "if [module]==tavo", "include C:\\FIDO\\DOS.CFG", "endif"}));
    tree.write_file("fido/dos.cfg", with_crlf({"; made on DOS", "EchoArea DOS.JAM C:\\FIDO\\BASES\\DOSJAM -b Jam",
                                               "EchoArea FC.JAM C:\\FIDO\\BASES\\DOSAGAIN -b Jam"}));
    tree.write_file("cm/crashmail.prefs",
                    with_lf({"; crashmail", "SYSOP \"Other Sysop\"", "NETMAIL \"CM.NET\" 2:280/1 MSG \"cm/netmail\"",
                             "AREA \"DEFAULT\" 2:280/1 JAM \"cm/%a\"", "AREA \"CM.JAM\" 2:280/1 JAM \"cm/jam\"",
                             "EXPORT 2:280/2", "AREA \"CM.MSG\" 2:280/1 MSG \"cm/msg\"",
                             "AREA \"FC.MSG\" 2:280/1 MSG \"cm/fcmsg\"", "AREA \"CM.PASS\" 2:280/1"}));
  }

  static Lines config(const std::string& personal_type, const std::string& mode) {
    return {"TAVOTYPE " + personal_type, "MODE " + mode, "FIDOCONFIG fido/config",
            "CRASHMAILPREFS cm/crashmail.prefs", "PATHMAP C:\\FIDO fido"};
  }

  std::vector<SquishMessage> messages(const std::string& tag) const {
    for (const Base& base : BASES)
      if (base.tag == tag) return read_squish_base(tree.path(base.path), base.type);
    ADD_FAILURE() << "no base " << tag;
    return {};
  }

  // The tags whose mail to John was taken: marked received, or gone.
  std::set<std::string> taken() const {
    std::set<std::string> tags;
    for (const Base& base : BASES) {
      bool still_there = false;
      for (const SquishMessage& m : messages(base.tag)) {
        if (m.header.to_name != "John Doe") continue;
        still_there = true;
        if (m.header.attributes & ATTR_RECEIVED) tags.insert(base.tag);
      }
      if (!still_there) tags.insert(base.tag);
    }
    return tags;
  }

  SystemTree tree;
};

struct TosserListsRun : ::testing::Test {
  Lines config(const std::string& personal_type, const std::string& mode) const {
    return ListedSystem::config(personal_type, mode);
  }
};

// Where the copies go, how they get there: each run takes the mail of
// exactly the areas the lists have it scan, and nothing else.
TEST_F(TosserListsRun, TheMailOfExactlyTheScannedAreasReachesThePersonalArea) {
  struct Case {
    const char* type;
    uint16_t personal_type;
    const char* mode;
  } cases[] = {{"JAM", AREA_TYPE_JAM, "COPY"}, {"Squish", AREA_TYPE_SQUISH, "MOVE"}, {"MSG", AREA_TYPE_MSG, "COPY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.mode);
    ListedSystem system;
    const SystemTree& tree = system.tree;
    system.tree.write_config(config(c.type, c.mode));
    const RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;

    std::set<std::string> copied;
    for (const SquishMessage& m : read_squish_base(tree.path("personal"), c.personal_type)) {
      EXPECT_EQ(m.header.to_name, "John Doe") << m.header.subject;
      copied.insert(m.header.subject.substr(0, m.header.subject.find(" for John")));
    }
    EXPECT_EQ(copied, SCANNED) << run.output;
    EXPECT_EQ(system.taken(), SCANNED) << run.output;
    if (c.personal_type == AREA_TYPE_JAM) {
      EXPECT_EQ(check_jam_base(tree.path("personal")), "");
    }
    // The mail to All stays where it is, unmarked.
    for (const Base& base : BASES) {
      const auto all = system.messages(base.tag);
      ASSERT_FALSE(all.empty()) << base.tag;
      EXPECT_EQ(all[0].header.to_name, "All");
      EXPECT_FALSE(all[0].header.attributes & ATTR_RECEIVED) << base.tag;
    }
    EXPECT_TRUE(run.has_line(area_line("NETMAIL", "Netmail, skipping.."))) << run.output;
    EXPECT_TRUE(run.has_line(area_line("CM.NET", "Netmail, skipping.."))) << run.output;
    EXPECT_TRUE(run.has_line(area_line("DUPES", "Excluded, skipping.."))) << run.output;
    EXPECT_TRUE(run.has_line(area_line("FC.PASS", "Passthru, skipping.."))) << run.output;
    EXPECT_TRUE(run.has_line(area_line("CM.PASS", "Passthru, skipping.."))) << run.output;
    EXPECT_TRUE(run.has_line("No NAME given: looking for John Doe, the sysop of fido/config")) << run.output;
    EXPECT_TRUE(run.has_line("fido/DOS.CFG:3: area FC.JAM is listed before, at fido/config:7; taken from there"))
        << run.output;
    EXPECT_TRUE(run.has_line("cm/crashmail.prefs:8: area FC.MSG is listed before, at fido/config:6; taken from there"))
        << run.output;
  }
}

// A netmail area is scanned when FORCEd or named by the echotoss log, as
// any other area; a dupe area never, even when asked for.
TEST_F(TosserListsRun, NetmailAreasWhenAskedForAndTheDupeAreaNever) {
  struct Case {
    const char* name;
    Lines extra;
    std::vector<std::string> args;
    std::set<std::string> taken;
  } cases[] = {
      {"FORCE", {"FORCE NETMAIL", "FORCE DUPES"}, {}, {}},
      {"-F", {}, {"-Fechotoss.log"}, {}},
      {"-F and FORCE", {"FORCE CM.NET"}, {"-Fechotoss.log"}, {}},
  };
  cases[0].taken = SCANNED;
  cases[0].taken.insert("NETMAIL");
  cases[1].taken = {"NETMAIL", "FC.MSG"};
  cases[2].taken = {"NETMAIL", "FC.MSG", "CM.NET"};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListedSystem system;
    SystemTree& tree = system.tree;
    tree.write_file("echotoss.log", "NETMAIL\nDUPES\nFC.MSG\n");
    Lines lines = config("MSG", "COPY");
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    tree.write_config(lines);
    const RunResult run = tree.run(c.args);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(system.taken(), c.taken) << run.output;
    EXPECT_TRUE(run.has_line(area_line("DUPES", "Excluded, skipping.."))) << run.output;
  }
}

// TAVO.CFG's own NAME lines win over the sysop of the lists; JAMUSER
// chooses the lastread record a JAM base is scanned from.
TEST_F(TosserListsRun, NamesOfTavoCfgAndTheJamUsersLastread) {
  // CM.JAM's .jlr: "John Doe" has read both messages, "Point User" none.
  auto record = [](const std::string& name, uint32_t last) {
    std::string bytes(16, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    put_u32(p, check_jam_crc(name));
    put_u32(p + 4, 7);
    put_u32(p + 8, last);
    put_u32(p + 12, last);
    return bytes;
  };
  struct Case {
    const char* name;
    Lines extra;
    bool cm_jam_taken;
  } cases[] = {
      {"lastread of the first NAME", {"NAME \"John Doe\""}, false},
      {"JAMUSER", {"NAME \"John Doe\"", "JAMUSER Point User"}, true},
      {"NAME of TAVO.CFG only", {"NAME \"Other Sysop\""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListedSystem system;
    SystemTree& tree = system.tree;
    tree.write_file("cm/jam.jlr", record("John Doe", 2) + record("Point User", 0));
    Lines lines = config("MSG", "COPY");
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    tree.write_config(lines);
    const RunResult run = tree.run();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(system.taken().count("CM.JAM"), c.cm_jam_taken ? 1u : 0u) << run.output;
    EXPECT_FALSE(run.has_line_containing("No NAME given")) << run.output;
    if (std::string(c.name) == "NAME of TAVO.CFG only") {
      EXPECT_TRUE(system.taken().empty()) << run.output;
    }
  }
}

// Every file in the tree, with its bytes.
std::vector<std::pair<std::string, std::string>> snapshot(const SystemTree& tree) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    if (entry.is_regular_file()) files.emplace_back(entry.path().string(), tree.read_file(entry.path().string().substr(tree.root().size() + 1)));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(TosserListsRun, AListThatIsNotThereEndsTheRunBeforeAnyAreaIsTouched) {
  ListedSystem system;
  SystemTree& tree = system.tree;
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"FIDOCONFIG fido/nowhere", "Can't open fidoconfig! (fido/nowhere)"},
      {"CRASHMAILPREFS C:\\FIDO\\crashmail.prefs", "Can't open crashmail.prefs! (fido/crashmail.prefs)"},
      {"FIDOCONFIG fido", "Can't open fidoconfig! (fido)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Lines lines = config("JAM", "MOVE");
    lines.push_back(c.line);
    tree.write_config(lines);
    const auto before = snapshot(tree);
    const RunResult run = tree.run();
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_TRUE(run.has_line(c.message)) << run.output;
    std::filesystem::remove(tree.path("tavo.log"));
    EXPECT_EQ(snapshot(tree), before);
  }
}

}  // namespace
}  // namespace tavo::test
