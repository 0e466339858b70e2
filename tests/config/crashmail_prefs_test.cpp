// The crashmail.prefs reader: area lines, templates and UNCONFIRMED,
// quoting, comments, line ends, PATHMAP and bad input; and one toss by the
// real tosser, whose areas must be exactly the ones the reader lists.
#include "config/crashmail_prefs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "area_list_read_support.h"
#include "platform/filesystem.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using Lines = std::vector<std::string>;
using test::describe;
using test::has_diagnostic;
using test::TempDir;
using test::write_file;

// Runs texts in the form of crashmail.prefs through the reader and compares the areas it lists,
// which describe turns into kind|tag|path|format strings, and its diagnostics, found by file, line
// and part of their text. Most tests work in memory through read_text, which reports the text
// under the name "prefs" and maps no paths unless given a map. The CrashmailToss fixture checks
// the same reader against the installed tosser: it writes a real prefs file, posts a message for
// the listed areas, tosses them, and then compares the log and the message bases on disk with the
// list. The posting has to come before the toss, and the checks after it.
AreaListRead read_text(const std::string& text, const PathMap& map = PathMap()) {
  return read_crashmail_prefs_text(text, "prefs", map);
}

TEST(CrashmailPrefs, AreaLines) {
  // The expected areas stand in the order of their lines. A pass-through area has an empty path
  // and "pass" as its format.
  struct Case {
    const char* text;
    Lines areas;
  } cases[] = {
      {"AREA \"R20_INTRESSE\" 2:200/108.7 JAM \"/var/spool/ftn/msg/R20_INTRESSE\"",
       {"echo|R20_INTRESSE|/var/spool/ftn/msg/R20_INTRESSE|JAM"}},
      {"AREA TALK 2:200/108.7 MSG /var/spool/ftn/talk/", {"echo|TALK|/var/spool/ftn/talk|MSG"}},
      {"area \"talk\" 2:200/108.7 msg \"/var/talk\"", {"echo|TALK|/var/talk|MSG"}},
      {"  AREA\t\"TALK\"\t2:200/108.7\tJam\t\"/var/talk\"", {"echo|TALK|/var/talk|JAM"}},
      {"AREA \"TALK\" 2:200/108.7 MSG \"/var/talk\" extra words", {"echo|TALK|/var/talk|MSG"}},
      {"AREA \"SP\" 2:200/108.7 MSG \"/var/with space\"", {"echo|SP|/var/with space|MSG"}},
      {"AREA \"ROOT\" 2:200/108.7 MSG /", {"echo|ROOT|/|MSG"}},
      {"AREA \"PASS\" 2:200/108.7", {"echo|PASS||pass"}},
      {"NETMAIL \"NETMAIL\" 2:200/108.7 JAM \"/var/netmail\"", {"netmail|NETMAIL|/var/netmail|JAM"}},
      {"Netmail \"NET2\" 2:200/108.7 MSG \"/var/net2\"", {"netmail|NET2|/var/net2|MSG"}},
      {"LOCALAREA \"LOCAL\" 2:200/108.7 JAM \"/var/local\"", {"local|LOCAL|/var/local|JAM"}},
      {"AREA \"BAD\" 2:200/108.7 JAM \"/var/bad\"", {"bad|BAD|/var/bad|JAM"}},
      {"AREA \"bad\" 2:200/108.7 MSG \"/var/bad\"", {"bad|BAD|/var/bad|MSG"}},
      {"NETMAIL \"BAD\" 2:200/108.7 MSG \"/var/bad\"", {"netmail|BAD|/var/bad|MSG"}},
      {"AREA \"BAD.NEWS\" 2:200/108.7 MSG \"/var/x\"", {"echo|BAD.NEWS|/var/x|MSG"}},
      // Templates for new areas are not areas.
      {"AREA \"DEFAULT\" 2:200/108.7 JAM \"/var/%a\"\nAREA \"DEFAULT_AB\" 2:200/108.7 JAM \"/var/%l\"\n"
       "AREA \"default_c\" 2:200/108.7 MSG \"/var/%8\"\nAREA \"DEFAULTS\" 2:200/108.7 MSG \"/var/d\"\n"
       "LOCALAREA \"DEFAULT\" 2:200/108.7 MSG \"/var/ld\"",
       {"echo|DEFAULTS|/var/d|MSG", "local|DEFAULT|/var/ld|MSG"}},
  };
  // The tag BAD, in either case, makes an AREA line the bad area, but a NETMAIL line keeps its
  // kind. Likewise DEFAULT and DEFAULT_AB are templates only on AREA lines, and DEFAULTS is a
  // plain tag. A closing slash is cut from a path unless the path is "/" alone.
  for (const Case& c : cases) {
    AreaListRead read = read_text(c.text);
    EXPECT_EQ(describe(read), c.areas) << c.text;
    // The templates too must be passed over without a word.
    EXPECT_TRUE(read.diagnostics.empty()) << c.text << "\n" << test::all_diagnostics(read);
  }
}

TEST(CrashmailPrefs, QuotedWordsTakeABackslashBeforeABackslashOrQuoteAsThatCharacter) {
  // Raw strings, so the backslashes are those the reader sees. Between quotes a\\b and a\b both
  // give a\b: the first is an escaped backslash, the second a backslash before a letter, which is
  // kept.
  struct Case {
    const char* text;
    const char* path;
  } cases[] = {
      {R"(AREA X 2:1/1 MSG "/var/a\\b")", R"(/var/a\b)"},
      {R"(AREA X 2:1/1 MSG "/var/a\"b")", R"(/var/a"b)"},
      {R"(AREA X 2:1/1 MSG "/var/a\\\\b")", R"(/var/a\\b)"},
      {R"(AREA X 2:1/1 MSG "/var/a\b")", R"(/var/a\b)"},   // kept: a DOS path written singly
      {R"(AREA X 2:1/1 MSG /var/a\\b)", R"(/var/a\\b)"},   // outside quotes, as written
      {R"(AREA X 2:1/1 MSG "/var/x"ab)", R"(/var/x)"},  // the word ends at its quote
  };
  for (const Case& c : cases) {
    AreaListRead read = read_text(c.text);
    // Must stop the test on failure, since areas[0] does not exist in an empty list.
    ASSERT_EQ(read.areas.size(), 1u) << c.text;
    EXPECT_EQ(read.areas[0].path, c.path) << c.text;
  }
}

TEST(CrashmailPrefs, UnconfirmedTakesBackTheAreaBeforeIt) {
  // UNCONFIRMED goes with the last area line, even when that line listed nothing: after a template
  // or a skipped SQUISH line the area further up stays. Lines such as EXPORT or GROUP in between
  // do not break the link, and a second UNCONFIRMED does not reach back to an earlier area.
  struct Case {
    const char* text;
    Lines areas;
  } cases[] = {
      {"AREA A 2:1/1 MSG /a\nUNCONFIRMED\nAREA B 2:1/1 MSG /b", {"echo|B|/b|MSG"}},
      {"AREA A 2:1/1 MSG /a\nEXPORT %2:1/2\nDESCRIPTION \"x\"\nGROUP A\nunconfirmed\n", {}},
      {"AREA A 2:1/1 MSG /a\nAREA B 2:1/1\nUNCONFIRMED\nUNCONFIRMED", {"echo|A|/a|MSG"}},
      {"AREA A 2:1/1 MSG /a\nAREA DEFAULT 2:1/1 MSG /%a\nUNCONFIRMED", {"echo|A|/a|MSG"}},
      {"AREA A 2:1/1 MSG /a\nAREA B 2:1/1 SQUISH /b\nUNCONFIRMED", {"echo|A|/a|MSG"}},
      {"NETMAIL N 2:1/1 MSG /n\nUNCONFIRMED\nLOCALAREA L 2:1/1 MSG /l\nUNCONFIRMED", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(read_text(c.text)), c.areas) << c.text;

  AreaListRead before = read_text("SYSOP x\nUNCONFIRMED\nAREA A 2:1/1 MSG /a\n");
  EXPECT_EQ(describe(before), (Lines{"echo|A|/a|MSG"}));
  // Reported at its own line, 2, and not saved up for the area that follows.
  EXPECT_TRUE(has_diagnostic(before, "prefs", 2, "UNCONFIRMED before any area line"));
}

TEST(CrashmailPrefs, CommentsBlankLinesAndOtherKeywords) {
  // A semicolon starts a comment line also after blanks. Keywords that describe no area, even one
  // that does not exist, are passed over, so the list holds C alone and there are no diagnostics.
  AreaListRead read = read_text(
      "; AREA A 2:1/1 MSG /a\n   ; AREA B 2:1/1 MSG /b\n\n\t\nLOGFILE \"/var/log/cm.log\"\nLOGLEVEL 5\n"
      "AKA 2:200/108.7\nDOMAIN \"FidoNet\"\nNODE 2:200/100.0 \"ZIP\" \"\" PACKNETMAIL AUTOADD\n"
      "FILTER SOURCE=TOSSED and TYPE=ECHOMAIL\nCOPY LOCAL\nNOSUCHKEYWORD 1 2\nAREA C 2:1/1 MSG /c\n"
      "EXPORT %2:200/100.0\nIMPORT 2:1/2\nKEEPNUM 100\n");
  EXPECT_EQ(describe(read), (Lines{"echo|C|/c|MSG"}));
  EXPECT_TRUE(read.diagnostics.empty()) << test::all_diagnostics(read);
}

TEST(CrashmailPrefs, SysopNamesTheSysopTheLastOneWinning) {
  struct Case {
    const char* text;
    const char* sysop;
  } cases[] = {
      {"SYSOP \"Johan Billing\"", "Johan Billing"},
      {"sysop Johan   Billing", "Johan Billing"},
      {"SYSOP \"First\"\nSYSOP \"Second\"", "Second"},
      {"SYSOP", ""},
      {"", ""},
  };
  // Words without quotes are joined by one blank each, whatever stood between them. A SYSOP line
  // without a name, or no such line, leaves an empty string.
  for (const Case& c : cases) EXPECT_EQ(read_text(c.text).sysop, c.sysop) << c.text;
}

TEST(CrashmailPrefs, AreaLinesThatCannotBeReadAreReportedAndSkipped) {
  struct Case {
    const char* line;
    // Some words of the diagnostic, enough to tell the reasons apart.
    const char* part;
  } cases[] = {
      {"AREA", "without a tag and an address"},
      {"AREA \"X\"", "without a tag and an address"},
      {"NETMAIL \"\" 2:1/1 MSG /x", "without a tag and an address"},
      {"AREA X 2:1/1 MSG", "message base MSG without a path"},
      {"AREA X 2:1/1 JAM \"\"", "message base JAM without a path"},
      {"LOCALAREA X 2:1/1 SQUISH /x", "unknown message base format SQUISH"},
      {"AREA X 2:1/1 ;MSG /x", "unknown message base format ;MSG"},
      {"AREA \"X 2:1/1 MSG /x", "unterminated quote"},
      {"AREA X 2:1/1 MSG \"/x", "unterminated quote"},
  };
  for (const Case& c : cases) {
    AreaListRead read = read_text(std::string("AREA BEFORE 2:1/1 MSG /b\n") + c.line + "\nAREA AFTER 2:1/1 JAM /a\n");
    EXPECT_EQ(describe(read), (Lines{"echo|BEFORE|/b|MSG", "echo|AFTER|/a|JAM"})) << c.line;
    EXPECT_TRUE(has_diagnostic(read, "prefs", 2, c.part)) << c.line << "\n" << test::all_diagnostics(read);
    // One bad line gives one diagnostic, not a second for what follows from the first.
    EXPECT_EQ(read.diagnostics.size(), 1u) << c.line;
  }
  // An UNCONFIRMED after a line that was skipped takes back nothing.
  EXPECT_EQ(describe(read_text("AREA A 2:1/1 MSG /a\nAREA B 2:1/1 MSG\nUNCONFIRMED\n")), (Lines{"echo|A|/a|MSG"}));
}

TEST(CrashmailPrefs, LineEndsAndAByteOrderMark) {
  // LF, CR LF, CR alone, and a byte order mark with no line end after the last line. The literal
  // is split after \xBF because the A of AREA is a hex digit and would be taken into the escape.
  for (const std::string& text :
       {std::string("AREA A 2:1/1 MSG /a\nAREA B 2:1/1 JAM /b\n"), std::string("AREA A 2:1/1 MSG /a\r\nAREA B 2:1/1 JAM /b\r\n"),
        std::string("AREA A 2:1/1 MSG /a\rAREA B 2:1/1 JAM /b\r"),
        std::string("\xEF\xBB\xBF" "AREA A 2:1/1 MSG /a\r\nAREA B 2:1/1 JAM /b")}) {
    AreaListRead read = read_text(text);
    EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG", "echo|B|/b|JAM"})) << text;
    ASSERT_EQ(read.areas.size(), 2u);
    EXPECT_EQ(read.areas[1].line, 2);
  }
}

TEST(CrashmailPrefs, PathsAreMappedAndAnUnmappedDosPathIsSaidOnce) {
  PathMap map;
  // One backslash in the map. The prefix is compared with the case ignored, so it also covers
  // c:\fido in the second area.
  map.add("C:\\FIDO", "/srv/fido");
  // Escaped twice, for C++ and for the quotes of the prefs file: four backslashes here are two in
  // the text and one in the path.
  std::string text =
      "AREA A 2:1/1 JAM \"C:\\\\FIDO\\\\JAM\\\\A\"\n"
      "AREA B 2:1/1 MSG \"c:\\fido\\msg\\b\\\\\"\n"
      "AREA C 2:1/1 MSG \"D:\\\\MSG\\\\C\"\n"
      "AREA D 2:1/1 MSG \"E:\\\\MSG\\\\D\"\n";
  // C:\FIDO\JAM\A becomes /srv/fido/JAM/A: the prefix is replaced, the other backslashes turn into
  // slashes and the case of the rest is kept. Paths on D: and E: match nothing and stay as they
  // are.
  AreaListRead mapped = read_text(text, map);
  EXPECT_EQ(describe(mapped), (Lines{"echo|A|/srv/fido/JAM/A|JAM", "echo|B|/srv/fido/msg/b|MSG",
                                     "echo|C|D:\\MSG\\C|MSG", "echo|D|E:\\MSG\\D|MSG"}));
  ASSERT_EQ(mapped.diagnostics.size(), 1u) << test::all_diagnostics(mapped);
  EXPECT_TRUE(has_diagnostic(mapped, "prefs", 3, "D:\\MSG\\C"));

  // With an empty map the first area is already a DOS path without a match; it is listed with
  // single backslashes, and there is again one diagnostic for all four.
  AreaListRead unmapped = read_text(text);
  EXPECT_EQ(unmapped.areas[0].path, "C:\\FIDO\\JAM\\A");
  EXPECT_EQ(unmapped.diagnostics.size(), 1u);
}

TEST(CrashmailPrefs, MissingFileIsNotOpened) {
  TempDir dir;
  // A missing file shows in opened alone; it does not end the run.
  EXPECT_FALSE(read_crashmail_prefs(dir.file("crashmail.prefs"), PathMap()).opened);
  write_file(dir.file("crashmail.prefs"), "AREA A 2:1/1 MSG /a\n");
  AreaListRead read = read_crashmail_prefs(dir.file("crashmail.prefs"), PathMap());
  EXPECT_TRUE(read.opened);
  ASSERT_EQ(read.areas.size(), 1u);
  // The path as it was passed in, so a message about an area can name its file.
  EXPECT_EQ(read.areas[0].file, dir.file("crashmail.prefs"));
}

TEST(CrashmailPrefs, DefaultPathComesFromTheEnvironment) {
  EXPECT_EQ(default_crashmail_prefs_path(Environment::of({})), "crashmail.prefs");
  // A variable that is set but empty counts as not set.
  EXPECT_EQ(default_crashmail_prefs_path(Environment::of({{"CMCONFIGFILE", ""}})), "crashmail.prefs");
  EXPECT_EQ(default_crashmail_prefs_path(Environment::of({{"CMCONFIGFILE", "/etc/cm.prefs"}})), "/etc/cm.prefs");
}

// The tosser as the other side: it tosses one message into every area the
// reader lists, and into two it must not take as areas (an unconfirmed
// area, an unknown tag), with a file written the ways the
// reader has to follow (lower-case keywords, tabs, a doubled backslash,
// a relative path).
class CrashmailToss : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so machines without the two programs
  // pass over the toss.
  void SetUp() override {
    if (!is_regular_file("/usr/bin/crashmail") || !is_regular_file("/usr/bin/crashwrite"))
      GTEST_SKIP() << "crashmail and crashwrite (Debian package crashmail) are not installed";
    // The directories named in prefs(), and "cwd", where the tosser is started so that a relative
    // area path has a known place to go.
    for (const char* sub : {"cwd", "pkt", "inb", "outb", "tmp", "msg"})
      ASSERT_TRUE(make_directory(dir_.file(sub)));
  }

  // Besides the areas to be listed, this holds two that must not be: the template DEFAULT_A and
  // UNCONF, which its UNCONFIRMED takes back. The four backslashes in BACK.SLASH are two in the
  // file and one in the directory name. LOGFILE is the file tossed_tags reads later.
  std::string prefs() const {
    const std::string& d = dir_.path();
    return "SYSOP \"Sysop Name\"\n"
           "LOGFILE \"" + d + "/cm.log\"\nLOGLEVEL 3\n"
           "DUPEFILE \"" + d + "/dupes\" 200\nDUPEMODE BAD\n"
           "STATSFILE \"" + d + "/stats\"\n"
           "INBOUND \"" + d + "/inb\"\nOUTBOUND \"" + d + "/outb\"\n"
           "TEMPDIR \"" + d + "/tmp\"\nCREATEPKTDIR \"" + d + "/tmp\"\nPACKETDIR \"" + d + "/outb\"\n"
           "AKA 2:200/108.7\nDOMAIN \"FidoNet\"\n"
           "NODE 2:200/100.0 \"\" \"\"\n"
           "NETMAIL \"NETMAIL\" 2:200/108.7 MSG \"" + d + "/msg/netmail\"\n"
           "AREA \"bad\" 2:200/108.7 JAM \"" + d + "/msg/bad\"\n"
           "AREA \"DEFAULT_A\" 2:200/108.7 MSG \"" + d + "/msg/%a\"\n"
           "AREA \"ECHO.MSG\" 2:200/108.7 MSG \"" + d + "/msg/echo_msg/\"\nEXPORT %2:200/100.0\n"
           "area\t\"echo.jam\"\t2:200/108.7\tjam\t\"" + d + "/msg/echo_jam\"\nEXPORT %2:200/100.0\n"
           "AREA \"BACK.SLASH\" 2:200/108.7 MSG \"" + d + "/msg/back\\\\slash\"\nEXPORT %2:200/100.0\n"
           "AREA \"RELATIVE\" 2:200/108.7 MSG \"relative\"\nEXPORT %2:200/100.0\n"
           "AREA \"PASS.THRU\" 2:200/108.7\nEXPORT %2:200/100.0\n"
           "LOCALAREA \"LOCAL\" 2:200/108.7 JAM \"" + d + "/msg/local\"\n"
           "AREA \"UNCONF\" 2:200/108.7 MSG \"" + d + "/msg/unconf\"\nEXPORT %2:200/100.0\nUNCONFIRMED\n";
  }

  // A message to the sysop in `area`, or a netmail when `area` is empty.
  void post(const std::string& area) {
    // The sender has the address of the NODE line and the receiver that of the AKA line in
    // prefs(). The packet goes to "pkt", from where the toss takes it.
    std::vector<std::string> args = {"DIR", dir_.file("pkt"), "FROMNAME", "Sender", "FROMADDR", "2:200/100.0",
                                     "TONAME", "Sysop Name", "TOADDR", "2:200/108.7", "SUBJECT", "Hello",
                                     "TEXT", dir_.file("text")};
    // An AREA argument makes it an echomail message; without one it is a netmail.
    if (!area.empty()) args.insert(args.end(), {"AREA", area});
    test::Outcome outcome = test::run_child(
        {.program = "/usr/bin/crashwrite", .directory = dir_.path(), .args = args, .environment = {}});
    // A failure here leaves only this helper; the test that called it runs on but is marked as
    // failed.
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  }

  // The tags of the "Area TAG -- N messages" lines of the tosser's log, in upper case.
  std::set<std::string> tossed_tags() const {
    std::set<std::string> tags;
    std::istringstream log(test::read_file(dir_.file("cm.log")));
    for (std::string line; std::getline(log, line);) {
      // " Area " is 6 characters long, so the tag starts at at + 6. In " Area TALK -- 1 messages"
      // at is 0 and end is 10, which gives a length of 10 - 0 - 6 = 4.
      size_t at = line.find(" Area ");
      size_t end = line.find(" -- ");
      // Both marks must be there with at least one character between them; otherwise the unsigned
      // length would wrap round to a huge number.
      if (at != std::string::npos && end != std::string::npos && end > at + 6)
        tags.insert(to_upper(line.substr(at + 6, end - at - 6)));
    }
    return tags;
  }

  // Every JAM base (its name less ".jhr") and every directory holding a
  // *.msg file below `top`.
  static void stored_bases(const std::string& top, std::set<std::string>& bases) {
    auto entries = list_directory(top);
    // A directory that cannot be listed adds nothing.
    if (!entries) return;
    for (const DirectoryEntry& e : *entries) {
      std::string path = join_path(top, e.name);
      // Goes down into the subdirectories and collects into the same set.
      if (e.type == EntryType::directory) stored_bases(path, bases);
      if (e.name.ends_with(".jhr")) bases.insert(path.substr(0, path.size() - 4));
      // The directory is the base here, not the file. It is a set, so several messages in one
      // directory still count once.
      if (e.name.ends_with(".msg")) bases.insert(top);
    }
  }

  static std::string to_upper(std::string text) {
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  // Holds all that one toss reads and writes, so the search for message bases can start at its
  // top.
  TempDir dir_;
};

TEST_F(CrashmailToss, TheReaderListsExactlyTheAreasTheTosserTossesInto) {
  write_file(dir_.file("crashmail.prefs"), prefs());
  write_file(dir_.file("text"), "Hello there.\n");
  AreaListRead read = read_crashmail_prefs(dir_.file("crashmail.prefs"), PathMap());
  ASSERT_TRUE(read.opened);
  EXPECT_EQ(read.sysop, "Sysop Name");

  // The bad area gets no message of its own, because the tosser fills it with what it cannot
  // place. A netmail is posted without a tag.
  for (const ListedArea& area : read.areas)
    if (area.kind != ListedArea::bad) post(area.kind == ListedArea::netmail ? "" : area.tag);
  // Neither tag is an area to the tosser, so these messages end in the bad area. That is how BAD
  // comes to be in the log and its base on disk.
  for (const char* not_an_area : {"UNCONF", "NOSUCH"}) post(not_an_area);

  // Started in "cwd" so that the area RELATIVE is stored below it.
  test::Outcome toss = test::run_child({.program = "/usr/bin/crashmail",
                                        .directory = dir_.file("cwd"),
                                        .args = {"SETTINGS", dir_.file("crashmail.prefs"), "TOSSDIR",
                                                 dir_.file("pkt"), "NOSECURITY"},
                                        .environment = {}});
  ASSERT_EQ(toss.exit_code, 0) << toss.output;

  std::set<std::string> listed_tags, listed_bases;
  for (const ListedArea& area : read.areas) {
    listed_tags.insert(area.tag);
    // A pass-through area is tossed and logged but stores nothing, so its tag is expected and a
    // base is not. This also keeps front() below away from an empty path.
    if (area.passthru) continue;
    // A relative path is completed with the directory the tosser ran in, to compare with the full
    // paths found on disk.
    listed_bases.insert(area.path.front() == '/' ? area.path : dir_.file("cwd") + "/" + area.path);
  }
  std::set<std::string> stored;
  stored_bases(dir_.path(), stored);
  // Equality checks both directions: an area the reader missed fails as well as one it listed too
  // many.
  EXPECT_EQ(tossed_tags(), listed_tags) << toss.output;
  EXPECT_EQ(stored, listed_bases) << toss.output;
  // Spelled out as well, since two sets that lack the same area would still be equal.
  EXPECT_EQ(listed_tags, (std::set<std::string>{"NETMAIL", "BAD", "ECHO.MSG", "ECHO.JAM", "BACK.SLASH", "RELATIVE",
                                                "PASS.THRU", "LOCAL"}));
  EXPECT_TRUE(listed_bases.count(dir_.path() + "/msg/back\\slash"));
}

}  // namespace
}  // namespace tavo
