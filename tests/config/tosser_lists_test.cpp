// The tossers' area lists in the configuration: the FIDOCONFIG,
// CRASHMAILPREFS, PATHMAP and JAMUSER keywords, the order of the sources
// and the areas listed twice, the kinds of area, PATHMAP over every list,
// the sysop's name as NAME, and the files that cannot be opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/formats.h"
#include "config_test_support.h"
#include "screen/screen.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using Lines = std::vector<std::string>;
using test::ConfigTest;

// Sets an environment variable (or unsets it, for nullopt) for the life
// of the object.
class ScopedVariable {
 public:
  // The old value is saved before the variable is changed, so the destructor can put it back.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The text is copied into a string, because the pointer from getenv may no longer be valid
    // after the setenv or unsetenv below.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again rather than set to "", since the two are
  // different states of the environment.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; the string literals passed here do.
  const char* name_;
  // Stays nullopt when the variable did not exist, which is not the same as an existing but empty
  // one.
  std::optional<std::string> old_;
};

TEST_F(ConfigTest, TheKeywordsOfTheTossersListsSetTheirValues) {
  struct Case {
    const char* line;
    // An empty {} unsets the variable and "" sets it to nothing. For a bare FIDOCONFIG both end in
    // /etc/fido/config, and a path on the line wins over the environment.
    std::optional<std::string> fidoconfig, cmconfigfile;  // the environment
    // Run after the line is parsed; it captures nothing and looks at the global settings.
    std::function<bool()> holds;
  } cases[] = {
      {"FIDOCONFIG /etc/fido/hpt.cfg", "/elsewhere", {}, [] { return settings.fidoconfig_path == "/etc/fido/hpt.cfg"; }},
      {"fidoconfig", "/home/fido/config", {}, [] { return settings.fidoconfig_path == "/home/fido/config"; }},
      {"FIDOCONFIG  \t", {}, {}, [] { return settings.fidoconfig_path == "/etc/fido/config"; }},
      {"FIDOCONFIG", "", {}, [] { return settings.fidoconfig_path == "/etc/fido/config"; }},
      {"CRASHMAILPREFS /etc/crashmail/crashmail.prefs", {}, "/x",
       [] { return settings.crashmail_prefs_path == "/etc/crashmail/crashmail.prefs"; }},
      {"CrashmailPrefs", {}, "/var/fido/cm.prefs", [] { return settings.crashmail_prefs_path == "/var/fido/cm.prefs"; }},
      {"CRASHMAILPREFS", {}, {}, [] { return settings.crashmail_prefs_path == "crashmail.prefs"; }},
      {"PATHMAP C:\\FIDO /var/fido extra", {}, {}, [] {
         // The third word, "extra", is ignored: the line still makes one mapping from its first
         // two paths.
         const auto& m = settings.path_map.mappings();
         return m.size() == 1 && m[0].from == "C:\\FIDO" && m[0].to == "/var/fido";
       }},
      {"PATHMAP \"C:\\My Fido\\\" \"/var/my fido\"", {}, {}, [] {
         // A backslash before the closing quote does not escape it. The quoted word ends there and
         // `from` keeps its final backslash.
         const auto& m = settings.path_map.mappings();
         return m.size() == 1 && m[0].from == "C:\\My Fido\\" && m[0].to == "/var/my fido";
       }},
      {"PATHMAP C:\\FIDO", {}, {}, [] { return settings.path_map.mappings().empty(); }},
      {"PATHMAP \"\" /var/fido", {}, {}, [] { return settings.path_map.mappings().empty(); }},
      {"JAMUSER Sysop Name", {}, {}, [] { return settings.lastread_user == "Sysop Name"; }},
      {"JamUser  \"Sysop  Name\" ", {}, {}, [] { return settings.lastread_user == "Sysop  Name"; }},
      {"JAMUSER \"\"", {}, {}, [] { return settings.lastread_user.empty(); }},
      {"JAMUSER", {}, {}, [] { return settings.lastread_user.empty(); }},
  };
  for (const Case& c : cases) {
    // Both variables are set on each pass, even when the row gives no value, so the environment
    // the tests were started in cannot change the result. They are restored at the end of the
    // pass.
    ScopedVariable fidoconfig("FIDOCONFIG", c.fidoconfig);
    ScopedVariable cmconfigfile("CMCONFIGFILE", c.cmconfigfile);
    // The settings are global, so they are reset for each row. Otherwise the rows that expect an
    // empty path map would still see the mappings of the rows before them.
    settings = Settings{};
    parse_config_line(c.line, true);
    EXPECT_TRUE(c.holds()) << c.line;
  }
}

TEST_F(ConfigTest, PathmapLinesAddUpAndAHalfLineIsReported) {
  parse_config_line("PATHMAP C:\\FIDO /var/fido", true);
  parse_config_line("PATHMAP D: /mnt/d", true);
  parse_config_line("PATHMAP C:\\FIDO\\ECHO /srv/echo", true);
  EXPECT_EQ(settings.path_map.mappings().size(), 3u);
  // Both C:\FIDO and C:\FIDO\ECHO match here; the longer one wins although it was added last. The
  // next path matches only the shorter one.
  EXPECT_EQ(settings.path_map.map("c:\\fido\\echo\\talk"), "/srv/echo/talk");
  EXPECT_EQ(settings.path_map.map("C:\\FIDO\\NET"), "/var/fido/NET");
  // With one path there is nothing to map to, so the line is reported in full and the three
  // mappings already there stay as they are.
  parse_config_line("PATHMAP C:\\ONLY", true);
  EXPECT_EQ(last_activity(), "PATHMAP needs two paths, from and to; ignored: PATHMAP C:\\ONLY");
  EXPECT_EQ(settings.path_map.mappings().size(), 3u);
}

// Runs whole configurations: a test writes its lists with file(), passes the main configuration to
// read(), then checks the global settings and the lines that were printed. Paths must be built
// from `dir`, which is a new directory for each test.
class TosserListsTest : public ConfigTest {
 protected:
  test::TempDir dir;
  // Returns the full path of the file written, so a call can be passed straight to read() or named
  // in another configuration.
  std::string file(const std::string& name, const std::string& bytes) {
    test::write_file(dir.file(name), bytes);
    return dir.file(name);
  }
  // read_config on `config` with the plain output it gives, line by line.
  Lines read(const std::string& config) {
    // Plain mode is on only while the configuration is read, as its output is what the tests look
    // at; afterwards the display is switched off again.
    set_display_mode(DisplayMode::plain);
    std::string out = test::capture_stdout([&] { read_config(config); });
    set_display_mode(DisplayMode::none);
    Lines lines;
    // Splits at '\n'. Text after the last newline still counts as a line, while output that ends
    // in a newline adds no empty line, because `at` has then reached the size and the loop stops.
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      // Carriage returns are dropped wherever they stand, so the tests can compare text alone.
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  // Finds the first area with exactly this tag, or nullptr. The pointer goes into settings.areas,
  // so it must not be kept across another read().
  static const AreaEntry* area(const std::string& tag) {
    for (const AreaEntry& a : settings.areas)
      if (a.tag == tag) return &a;
    return nullptr;
  }
  // Counts lines, not occurrences: a line that holds the text twice counts once.
  static size_t count(const Lines& lines, const std::string& part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }
};

// Every area of every source, in the order read: its format, its flags
// and the place that listed it. A tag a later list names again is taken
// from where it was listed first, and that is said once per tag.
TEST_F(TosserListsTest, EverySourceInOrderWithKindsFormatsAndPlaces) {
  file("Squish.cfg", "EchoArea SQ.TALK /sq/talk -$\n");
  file("Areas.bbs", "My BBS\n!/jam/bbs BBS.JAM\n");
  // The numbers at the right are line numbers in the written file, which the expected entries and
  // messages refer to; adding a line here shifts them. FC.MSG stands three times here and once
  // more in crashmail.prefs.
  file("config",
       "Sysop Config Sysop\n"
       "EchoArea FC.MSG /fc/msg\n"                 // 2
       "LocalArea FC.LOCAL /fc/local -b Jam\n"     // 3
       "NetmailArea NETMAIL /fc/netmail -b Squish\n"
       "BadArea FC.BAD /fc/bad\n"                  // 5
       "DupeArea FC.DUPES /fc/dupes -b Squish\n"
       "EchoArea FC.PASS Passthrough\n"            // 7
       "EchoArea SQ.TALK /fc/talk -b Squish\n"     // 8: listed in Squish.cfg
       "EchoArea FC.MSG /fc/again\n"               // 9: listed above
       "EchoArea FC.MSG /fc/thrice\n");            // 10
  // The DEFAULT line makes no area of its own, so it is absent from the expected entries. An AREA
  // without a format and path, such as CM.PASS, becomes a passthrough area with an empty path.
  file("crashmail.prefs",
       "SYSOP Prefs Sysop\n"
       "NETMAIL \"NET2\" 2:200/100 MSG \"/cm/netmail\"\n"
       "AREA \"BAD\" 2:200/100 MSG \"/cm/bad\"\n"
       "AREA \"CM.JAM\" 2:200/100 JAM \"/cm/jam\"\n"   // 4
       "AREA \"CM.PASS\" 2:200/100\n"
       "AREA \"DEFAULT\" 2:200/100 JAM \"/cm/%a\"\n"
       "LOCALAREA \"CM.LOCAL\" 2:200/100 MSG \"/cm/local\"\n"
       "AREA \"FC.MSG\" 2:200/100 JAM \"/cm/fcmsg\"\n"  // 8: a third time
       "AREA \"TAVO.OWN\" 2:200/100 JAM \"/cm/own\"\n");
  std::string config = file("tavo.cfg", "ECHOAREA TAVO.OWN /tavo/own -J\nTAVOAREA /p\nSQUISHCFG " + dir.file("Squish.cfg") +
                                            "\nAREASBBS " + dir.file("Areas.bbs") + "\nFIDOCONFIG " + dir.file("config") +
                                            "\nCRASHMAILPREFS " + dir.file("crashmail.prefs") + "\n");
  const Lines out = read(config);

  struct Expected {
    const char* tag;
    const char* path;
    int type;
    uint8_t flags;
    std::string file;
    size_t line;
  };
  const std::string fc = dir.file("config"), cm = dir.file("crashmail.prefs");
  // The configuration's own areas come first, then Squish.cfg, Areas.bbs, the fidoconfig and
  // crashmail.prefs. The order is part of the test, since entries are compared by index and the
  // earliest listing of a tag is the one kept.
  const Expected expected[] = {
      {"TAVO.OWN", "/tavo/own", AREA_TYPE_JAM, 0, config, 1},
      {"SQ.TALK", "/sq/talk", AREA_TYPE_SQUISH, 0, dir.file("Squish.cfg"), 1},
      {"BBS.JAM", "/jam/bbs", AREA_TYPE_JAM, 0, dir.file("Areas.bbs"), 2},
      {"FC.MSG", "/fc/msg", AREA_TYPE_MSG, 0, fc, 2},
      {"FC.LOCAL", "/fc/local", AREA_TYPE_JAM, 0, fc, 3},
      {"NETMAIL", "/fc/netmail", AREA_TYPE_SQUISH, AREA_NETMAIL, fc, 4},
      {"FC.BAD", "/fc/bad", AREA_TYPE_MSG, 0, fc, 5},
      {"FC.DUPES", "/fc/dupes", AREA_TYPE_SQUISH, AREA_EXCLUDED | AREA_DUPE, fc, 6},
      {"FC.PASS", "", AREA_TYPE_MSG, AREA_PASSTHRU, fc, 7},
      {"NET2", "/cm/netmail", AREA_TYPE_MSG, AREA_NETMAIL, cm, 2},
      {"BAD", "/cm/bad", AREA_TYPE_MSG, 0, cm, 3},
      {"CM.JAM", "/cm/jam", AREA_TYPE_JAM, 0, cm, 4},
      {"CM.PASS", "", AREA_TYPE_MSG, AREA_PASSTHRU, cm, 5},
      {"CM.LOCAL", "/cm/local", AREA_TYPE_MSG, 0, cm, 7},
  };
  // Has to be an ASSERT: with fewer areas than expected, the loop below would index past the end
  // of settings.areas.
  ASSERT_EQ(settings.areas.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const AreaEntry& got = settings.areas[i];
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(got.tag, e.tag);
    EXPECT_EQ(got.path, e.path);
    EXPECT_EQ(got.type, e.type);
    EXPECT_EQ(got.flags, e.flags);
    EXPECT_EQ(got.listed.file, e.file);
    EXPECT_EQ(got.listed.line, e.line);
  }
  EXPECT_EQ(count(out, "is listed before"), 3u);
  EXPECT_EQ(count(out, fc + ":8: area SQ.TALK is listed before, at " + dir.file("Squish.cfg") + ":1; taken from there"), 1u);
  EXPECT_EQ(count(out, fc + ":9: area FC.MSG is listed before, at " + fc + ":2; taken from there"), 1u);
  EXPECT_EQ(count(out, cm + ":9: area TAVO.OWN is listed before, at " + config + ":1; taken from there"), 1u);
  EXPECT_EQ(count(out, "Reading: " + fc), 1u);
  EXPECT_EQ(count(out, "Reading: " + cm), 1u);
  EXPECT_EQ(count(out, "Warning: no Squish.cfg specified!"), 0u);
  // The fidoconfig's sysop is the NAME: it is read first.
  ASSERT_EQ(settings.names.size(), 1u);
  // The "Prefs Sysop" of crashmail.prefs is not added as a second name.
  EXPECT_EQ(settings.names[0].name, "Config Sysop");
}

// FORCE and EXCLUDE reach the areas of the tossers' lists too.
TEST_F(TosserListsTest, PatternsMarkTheAreasOfTheTossersLists) {
  file("config", "NetmailArea NETMAIL /n\nEchoArea FIDO.TALK /t\nEchoArea LOCAL.X /x\n");
  const Lines out = read(file("tavo.cfg", "FIDOCONFIG " + dir.file("config") + "\nFORCE NETMAIL\nEXCLUDE *.TALK\n"));
  // Stops the test if an area is missing, because area() would then return nullptr and the checks
  // below would read through it.
  ASSERT_EQ(settings.areas.size(), 3u);
  // FORCE adds its flag to those the list already gave: the area stays netmail and is forced as
  // well.
  EXPECT_EQ(area("NETMAIL")->flags, AREA_NETMAIL | AREA_FORCED);
  EXPECT_EQ(area("FIDO.TALK")->flags, AREA_EXCLUDED);
  EXPECT_EQ(area("LOCAL.X")->flags, 0);
}

// PATHMAP applies to the area paths of every list and to the names of the
// lists themselves, wherever the PATHMAP lines stand; a path that still
// looks like a DOS path is said once per file, with its line.
TEST_F(TosserListsTest, PathmapReachesEveryListAndTheirNames) {
  // The directory is made in lower case while the configuration says C:\FIDO\CFG. The mapped name
  // is root/CFG/..., so where file names are case-sensitive the lists are found only if the lookup
  // ignores case.
  std::filesystem::create_directories(dir.file("fido/cfg"));
  file("fido/cfg/Squish.cfg", "EchoArea SQ.ONE C:\\FIDO\\ECHO\\ONE\\ -$\r\nEchoArea SQ.TWO c:\\fido\\echo\\two -$\r\n");
  file("fido/cfg/AREAS.BBS", "My BBS\r\n$C:\\FIDO\\ECHO\\BBS BBS.ONE\r\n!D:\\JAM\\X BBS.DOS\r\n!D:\\JAM\\Y BBS.DOS2\r\n");
  file("fido/cfg/areas.inc", "EchoArea INC.ONE C:\\FIDO\\ECHO\\INC -b Jam\r\n");
  file("fido/cfg/config",
       "EchoArea FC.ONE C:\\Fido\\Echo\\Fc -b Squish\r\n"
       "include C:\\FIDO\\CFG\\areas.inc\r\n"
       "EchoArea FC.DOS E:\\ECHO\\DOS\r\n"
       "EchoArea FC.DOS2 E:\\ECHO\\DOS2\r\n");
  // After the C++ escapes the file holds two backslashes for each separator, and the path must
  // still come out as root/echo/cm with single slashes.
  file("fido/cfg/crashmail.prefs", "AREA \"CM.ONE\" 2:200/100 JAM \"c:\\\\fido\\\\echo\\\\cm\"\r\n");
  const std::string root = dir.file("fido");
  // PATHMAP stands last on purpose, after the paths and list names it has to change. This shows
  // that mapping waits until the whole configuration is read.
  std::string config = file("tavo.cfg",
                            "ECHOAREA TAVO.ONE C:\\FIDO\\ECHO\\TAVO\nECHOAREA TAVO.NET \\\\server\\fido\\x\n"
                            "SQUISHCFG C:\\FIDO\\CFG\\Squish.cfg\nAREASBBS C:\\FIDO\\CFG\\AREAS.BBS\n"
                            "FIDOCONFIG C:\\FIDO\\CFG\\config\nCRASHMAILPREFS C:\\FIDO\\CFG\\crashmail.prefs\n"
                            "TAVOAREA C:\\FIDO\\PERSONAL\nPATHMAP C:\\FIDO " + root + "\n");
  const Lines out = read(config);
  Lines paths;
  // Tag and path are joined so that one comparison checks the order, the number of areas and each
  // path.
  for (const AreaEntry& a : settings.areas) paths.push_back(a.tag + " " + a.path);
  // Only the mapped beginning is replaced: ECHO/ONE and echo/two keep the case they were written
  // in, and the final backslash of SQ.ONE is gone. Paths outside C:\FIDO keep their backslashes.
  EXPECT_EQ(paths, (Lines{"TAVO.ONE " + root + "/ECHO/TAVO", "TAVO.NET \\\\server\\fido\\x",
                          "SQ.ONE " + root + "/ECHO/ONE", "SQ.TWO " + root + "/echo/two",
                          "BBS.ONE " + root + "/ECHO/BBS", "BBS.DOS D:\\JAM\\X", "BBS.DOS2 D:\\JAM\\Y",
                          "FC.ONE " + root + "/Echo/Fc", "INC.ONE " + root + "/ECHO/INC", "FC.DOS E:\\ECHO\\DOS",
                          "FC.DOS2 E:\\ECHO\\DOS2", "CM.ONE " + root + "/echo/cm"}));
  // TAVO's own files are taken as written.
  EXPECT_EQ(settings.personal_area_path, "C:\\FIDO\\PERSONAL");
  EXPECT_EQ(count(out, "still looks like a DOS path"), 3u);
  EXPECT_EQ(count(out, config + ":2: path still looks like a DOS path: \\\\server\\fido\\x"), 1u);
  // The file is named by its mapped path, with CFG in capitals as the configuration wrote it, not
  // by the lower-case name on disk.
  EXPECT_EQ(count(out, root + "/CFG/AREAS.BBS:3: path still looks like a DOS path: D:\\JAM\\X"), 1u);
  EXPECT_EQ(count(out, root + "/CFG/config:3: path still looks like a DOS path: E:\\ECHO\\DOS"), 1u);
}

// A NAME in the configuration beats both lists, and the fidoconfig beats crashmail.prefs. Within
// one fidoconfig the last Sysop line counts, so "Joe Later" replaces "Joe". The 40-character sysop
// name gives no name at all, and the sysop of the prefs does not step in for it.
TEST_F(TosserListsTest, TheSysopOfAListIsTheNameWhenNoneIsGiven) {
  struct Case {
    const char* tavo_cfg;  // lines before the list keywords
    const char* fidoconfig_sysop;
    const char* prefs_sysop;
    Lines names;
  } cases[] = {
      {"", "Sysop \"Joe Sysop\"", "SYSOP Other Name", {"Joe Sysop"}},
      {"", "", "SYSOP \"Prefs Sysop\"", {"Prefs Sysop"}},
      {"", "Sysop Joe\nSysop Joe Later", "", {"Joe Later"}},
      {"NAME \"Given Name\"\n", "Sysop Joe Sysop", "SYSOP Other", {"Given Name"}},
      {"", "", "", {}},
      {"", "Sysop An Exceedingly Long Name Of A Sysop Here", "SYSOP Short", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fidoconfig_sysop) + " / " + c.prefs_sysop);
    // Without the reset, a name found for one row would count as already given in the next.
    settings = Settings{};
    // A row without a sysop still writes a file, holding just a newline, so the list opens and
    // only the sysop is absent.
    file("config", std::string(c.fidoconfig_sysop) + "\n");
    file("prefs", std::string(c.prefs_sysop) + "\n");
    const Lines out = read(file("tavo.cfg", std::string(c.tavo_cfg) + "FIDOCONFIG " + dir.file("config") +
                                                "\nCRASHMAILPREFS " + dir.file("prefs") + "\n"));
    Lines names;
    for (const NameEntry& n : settings.names) names.push_back(n.name);
    EXPECT_EQ(names, c.names);
    // The message is looked for only where the name came from a list; rows with a NAME line or
    // without a result are left out.
    if (!c.tavo_cfg[0] && c.names.size() == 1) {
      EXPECT_EQ(count(out, "No NAME given: looking for " + c.names[0] + ", the sysop of "), 1u);
    }
  }
}

TEST_F(TosserListsTest, WhatTheReadersSayIsShownWithFileAndLine) {
  file("config", "EchoArea\ninclude nowhere.cfg\nif 1\n");
  const Lines out = read(file("tavo.cfg", "FIDOCONFIG " + dir.file("config") + "\n"));
  const std::string fc = dir.file("config");
  EXPECT_EQ(count(out, fc + ":1: area line without a tag and a path; skipped"), 1u);
  EXPECT_EQ(count(out, fc + ":2: cannot open include file nowhere.cfg; skipped"), 1u);
  EXPECT_EQ(count(out, fc + ":3: this if has no endif before the end of the file"), 1u);
  EXPECT_TRUE(settings.areas.empty());
}

TEST_F(TosserListsTest, AListThatCannotBeOpenedEndsTheRun) {
  for (const char* keyword : {"FIDOCONFIG ", "CRASHMAILPREFS "}) {
    // The second path is a directory: it exists, yet it must end the run just as a missing file
    // does.
    for (const std::string& path : {dir.file("missing"), dir.path()}) {
      std::string config = file("tavo.cfg", std::string(keyword) + path + "\n");
      // EXPECT_EXIT runs read_config in a child process, so its exit does not end the test
      // program. The exit code must be 1; the empty pattern accepts whatever is written to stderr.
      EXPECT_EXIT(read_config(config), ::testing::ExitedWithCode(1), "") << keyword << path;
    }
  }
}

}  // namespace
}  // namespace tavo
