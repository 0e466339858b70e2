// The keyword parser and reading a configuration file.
#include "config/config_file.h"

#include <functional>
#include <vector>

#include "config/line_reader.h"
#include "config_test_support.h"
#include "squish/name_hash.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::ConfigTest;

// Feeds single lines to parse_config_line and whole files to read_config, then looks at the global
// settings and at the Recent Activity row of a blank screen. The fixture resets both before a test
// starts, but values and reports pile up within one, so loops over unrelated cases reset them
// again. The second argument of parse_config_line is true for a line of the program's own
// configuration file and false for one of Squish.cfg, and it decides whether a problem is
// reported. Code that ends the run is tested with EXPECT_EXIT, which runs it in a child process.
TEST_F(ConfigTest, EveryKeywordSetsItsValue) {
  struct Case {
    const char* line;
    // Called only after the line is parsed; it captures nothing and reads the global settings at
    // that moment.
    std::function<bool()> holds;
  } cases[] = {
      {"SQUISHCFG /fido/squish.cfg", [] { return settings.squish_cfg_path == "/fido/squish.cfg"; }},
      {"TavoArea /fido/personal/", [] { return settings.personal_area_path == "/fido/personal"; }},
      {"TAVOAREA c:\\msg\\pers\\\\", [] { return settings.personal_area_path == "c:\\msg\\pers\\"; }},
      {"TAVOTYPE squish", [] { return settings.personal_area_type == AREA_TYPE_SQUISH; }},
      {"TAVOTYPE msg", [] { return settings.personal_area_type == AREA_TYPE_MSG; }},
      {"AREASBBS areas.bbs", [] { return settings.areas_bbs_path == "areas.bbs"; }},
      {"log\ttavo.log extra words", [] { return settings.log_path == "tavo.log"; }},
      {"MODE list", [] { return settings.mode == MODE_LIST; }},
      {"MODE Move", [] { return settings.mode == MODE_MOVE; }},
      {"MODE COPY", [] { return settings.mode == MODE_COPY; }},
      {"MODE delete", [] { return settings.mode == MODE_COPY; }},
      {"MARKRECEIVED no", [] { return settings.mark_received == 0; }},
      {"MARKRECEIVED yes", [] { return settings.mark_received == 1; }},
      {"SCANFROM all", [] { return settings.scan_from == SCAN_FROM_ALL; }},
      {"SCANFROM lastread", [] { return settings.scan_from == SCAN_FROM_LASTREAD; }},
      {"ATTRIBUTES ps", [] { return settings.attributes == 0x0009; }},
      {"ATTRIBUTES L-C-P", [] { return settings.attributes == 0x10101; }},
      {"ATTRIBUTES xyz", [] { return settings.attributes == 0; }},
      {"ATTRIBUTES P S", [] { return settings.attributes == 0x0001; }},
      {"NOTES no", [] { return settings.no_notes == 1; }},
      {"NOTES yes", [] { return settings.no_notes == 0; }},
      {"FORCE local.*", [] {
         // Patterns are stored in upper case, so local.* comes back as LOCAL.*.
         return settings.force_patterns.size() == 1 && settings.force_patterns[0].pattern == "LOCAL.*";
       }},
      {"EXCLUDE *", [] { return settings.exclude_patterns.empty(); }},
      {"EXCLUDE *x", [] {
         // Two characters are enough for a pattern. The lone * of the case before is dropped,
         // while *x is kept as *X.
         return settings.exclude_patterns.size() == 1 && settings.exclude_patterns[0].pattern == "*X";
       }},
      {"LOG", [] { return settings.log_path.empty(); }},
      {"LOG    ", [] { return settings.log_path.empty(); }},
      {"  ; LOG x", [] { return settings.log_path.empty(); }},
      {"\t;comment", [] { return settings.log_path.empty(); }},
      {"", [] { return settings.log_path.empty(); }},
  };
  // An argument ends at the first blank: ATTRIBUTES ps gives 0x0009, but P S gives 0x0001, the P
  // alone. Letters and signs that are not known are skipped, so L-C-P gives 0x10101 and xyz gives
  // 0.
  for (const Case& c : cases) {
    // Without fresh settings the cases at the end that expect an empty log path would still see
    // tavo.log from an earlier line.
    settings = Settings{};
    parse_config_line(c.line, true);
    EXPECT_TRUE(c.holds()) << c.line;
  }
}

TEST_F(ConfigTest, PathsAreKeptWholeHoweverLong) {
  // 302 characters with both slashes, longer than a fixed path buffer of 256 would hold.
  std::string path = "/" + std::string(300, 'p') + "/";
  parse_config_line("TAVOAREA " + path, true);
  // Only the closing slash is cut from an area path; the other 301 characters must come back.
  EXPECT_EQ(settings.personal_area_path, path.substr(0, path.size() - 1));
  parse_config_line("LOG " + path + "x.log", true);
  EXPECT_EQ(settings.log_path, path + "x.log");
}

TEST_F(ConfigTest, UnknownKeywordsAreReportedOnlyWhenAsked) {
  parse_config_line("Frobnicate now", true);
  EXPECT_EQ(last_activity(), "Unknown keyword: FROBNICATE!");
  // The row still shows the report about FROBNICATE afterwards, which proves that this line wrote
  // nothing.
  parse_config_line("Address 2:280/1", false);
  EXPECT_EQ(last_activity(), "Unknown keyword: FROBNICATE!");
  parse_config_line("Lonely", true);  // no argument: not reported
  EXPECT_EQ(last_activity(), "Unknown keyword: FROBNICATE!");
}

// A value the program does not know is said, with the keyword and what is
// used instead, in the configuration file; in Squish.cfg it is not. Either
// way it has the effect it always had.
TEST_F(ConfigTest, UnknownValuesAreReportedWithWhatIsUsed) {
  // Several lines can lead up to the one tested, because what an unknown value falls back to may
  // depend on the value set before it.
  struct Case {
    std::vector<const char*> lines;  // the last one is the one looked at
    const char* report;              // null: nothing is said
    std::function<bool()> holds;
  } cases[] = {
      {{"MODE MOVEX"}, "Unknown MODE MOVEX, using COPY!", [] { return settings.mode == MODE_COPY; }},
      {{"MODE list", "MODE MOVEX"}, "Unknown MODE MOVEX, using LIST!", [] { return settings.mode == MODE_LIST; }},
      {{"MODE move"}, nullptr, [] { return settings.mode == MODE_MOVE; }},
      {{"TAVOTYPE squish", "TAVOTYPE SQIUSH"}, "Unknown TAVOTYPE SQIUSH, using MSG!",
       [] { return settings.personal_area_type == AREA_TYPE_MSG; }},
      {{"TAVOTYPE Squish"}, nullptr, [] { return settings.personal_area_type == AREA_TYPE_SQUISH; }},
      {{"TAVOTYPE squish", "TAVOTYPE msg"}, nullptr, [] { return settings.personal_area_type == AREA_TYPE_MSG; }},
      {{"MARKRECEIVED ON"}, "Unknown MARKRECEIVED ON, using NO!", [] { return settings.mark_received == 0; }},
      {{"MARKRECEIVED No"}, nullptr, [] { return settings.mark_received == 0; }},
      {{"SCANFROM SOME"}, "Unknown SCANFROM SOME, using LASTREAD!",
       [] { return settings.scan_from == SCAN_FROM_LASTREAD; }},
      {{"SCANFROM all", "SCANFROM SOME"}, "Unknown SCANFROM SOME, using ALL!",
       [] { return settings.scan_from == SCAN_FROM_ALL; }},
      {{"SCANFROM all", "SCANFROM LastRead"}, nullptr, [] { return settings.scan_from == SCAN_FROM_LASTREAD; }},
      {{"NOTES MAYBE"}, "Unknown NOTES MAYBE, using YES!", [] { return settings.no_notes == 0; }},
      {{"NOTES no", "NOTES yes"}, nullptr, [] { return settings.no_notes == 0; }},
      {{"ATTRIBUTES XYZ"}, "Unknown ATTRIBUTES XYZ, using none!", [] { return settings.attributes == 0; }},
      {{"ATTRIBUTES l-C-p"}, "Unknown ATTRIBUTES l-C-p, using PLC!", [] { return settings.attributes == 0x10101; }},
      {{"ATTRIBUTES cslp"}, nullptr, [] { return settings.attributes == 0x10109; }},
      {{"FORCE X"}, "FORCE pattern X too short, ignored!", [] { return settings.force_patterns.empty(); }},
      {{"EXCLUDE *"}, "EXCLUDE pattern * too short, ignored!", [] { return settings.exclude_patterns.empty(); }},
      {{"FORCE *X"}, nullptr, [] { return settings.force_patterns.size() == 1; }},
  };
  // Both passes expect the same settings; only the report differs.
  for (bool configuration_file : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.lines.back()) + (configuration_file ? "" : " in Squish.cfg"));
      settings = Settings{};
      // The row keeps its text until something overwrites it, so a case that expects silence would
      // otherwise read the report of the case before.
      reset_screen();
      // After MODE list, the unknown MOVEX leaves LIST in force, but after TAVOTYPE squish the
      // unknown SQIUSH sets MSG. MODE and SCANFROM keep the old value, TAVOTYPE does not.
      for (const char* line : c.lines) parse_config_line(line, configuration_file);
      // The condition is the whole of configuration_file && c.report, so an empty row is expected
      // for Squish.cfg and for a null report alike.
      EXPECT_EQ(last_activity(), configuration_file && c.report ? c.report : "");
      EXPECT_TRUE(c.holds());
    }
  }
}

TEST_F(ConfigTest, NoPersonalAreaEndsTheRun) {
  // A missing line, a keyword without argument and a lone separator of either kind all count as no
  // personal area.
  for (const char* line : {"", "TAVOAREA", "TAVOAREA /", "TAVOAREA \\"}) {
    settings = Settings{};
    parse_config_line(line, true);
    // The exit happens in the child, so the loop goes on here. The empty pattern accepts whatever
    // is written to stderr.
    EXPECT_EXIT(check_config(), ::testing::ExitedWithCode(1), "") << line;
  }
  // With a path set, check_config must return; an exit here would end the whole test program.
  parse_config_line("TAVOAREA personal", true);
  check_config();
  EXPECT_EQ(settings.personal_area_path, "personal");
}

TEST_F(ConfigTest, NamesBetweenQuotes) {
  parse_config_line("NAME \"Joe Sysop\" trailing words", true);
  // An empty pair of quotes is a valid name and is added as an empty string, not refused.
  parse_config_line("name \"\"", true);
  ASSERT_EQ(settings.names.size(), 2u);
  EXPECT_EQ(settings.names[0].name, "Joe Sysop");
  EXPECT_EQ(settings.names[1].name, "");

  // The report repeats the argument as written, including a quote that was opened and not closed.
  parse_config_line("NAME Joe Sysop", true);
  EXPECT_EQ(last_activity(), "Illegal name format in Joe Sysop");
  parse_config_line("NAME \"Joe", true);
  EXPECT_EQ(last_activity(), "Illegal name format in \"Joe");
  // Neither of the two refused lines added a name.
  EXPECT_EQ(settings.names.size(), 2u);
}

TEST_F(ConfigTest, NameOverTheToFieldLimitIsRefused) {
  // The longest name allowed. One character more is refused whole, not cut to fit, so a single
  // name remains.
  std::string longest(NAME_LIMIT, 'n');
  parse_config_line("NAME \"" + longest + "\"", true);
  parse_config_line("NAME \"" + longest + "x\"", true);
  ASSERT_EQ(settings.names.size(), 1u);
  EXPECT_EQ(settings.names[0].name, longest);
  EXPECT_EQ(last_activity(), "Name longer than 35 characters ignored: " + longest + "x");
}

TEST_F(ConfigTest, AreaKeywordsAddAreas) {
  // The tag is stored in upper case, -$ makes the area a Squish one, and the address after it does
  // no harm.
  parse_config_line("echoarea fido.talk /msg/fido -$ 2:280/1", true);
  parse_config_line("BADAREA BAD /msg/bad", true);
  parse_config_line("DupeArea DUPES /msg/dupes -$", true);
  // Without a path no area is added, so four lines give three areas.
  parse_config_line("DupeArea DUPES_NO_PATH", true);
  ASSERT_EQ(settings.areas.size(), 3u);
  EXPECT_EQ(settings.areas[0].tag, "FIDO.TALK");
  EXPECT_EQ(settings.areas[0].type, AREA_TYPE_SQUISH);
  EXPECT_EQ(settings.areas[1].flags, 0);
  // A DUPEAREA is excluded from the start, without an EXCLUDE line; the BADAREA before it has no
  // flags.
  EXPECT_EQ(settings.areas[2].flags, AREA_EXCLUDED | AREA_DUPE);
}

// Adds a temporary directory for the tests that need real files on disk.
class ReadConfigTest : public ConfigTest {
 protected:
  test::TempDir dir;
  // Writes the bytes unchanged, so the caller chooses the line ends, and returns the full path for
  // use in read_config or in another file's text.
  std::string file(const std::string& name, const std::string& bytes) {
    test::write_file(dir.file(name), bytes);
    return dir.file(name);
  }
};

TEST_F(ReadConfigTest, ReadsTheFileAndWarnsWithoutSquishCfg) {
  std::string path = file("tavo.cfg",
                          "NAME \"A B\"\r\nMODE list\r\nECHOAREA XX " + dir.file("x") +
                              "\r\nEXCLUDE XX\r\nTAVOAREA pers\r\n");
  // The file has no LOG line, so an empty path afterwards shows that read_config starts from
  // cleared settings.
  settings.log_path = "stale";
  read_config(dir.file("TAVO.CFG"));  // found with the case ignored
  EXPECT_EQ(settings.mode, MODE_LIST);
  EXPECT_EQ(settings.names.size(), 1u);
  EXPECT_EQ(settings.log_path, "");
  ASSERT_EQ(settings.areas.size(), 1u);
  // EXCLUDE XX stands after the ECHOAREA line and still marks the area, so patterns must be
  // applied once the lines are read, not as areas are added.
  EXPECT_EQ(settings.areas[0].flags, AREA_EXCLUDED);
  EXPECT_TRUE(settings.exclude_patterns.empty()) << "released after use";
  // The warning comes after the Reading line and pushes it one row up.
  EXPECT_EQ(last_activity(1), "Reading: " + dir.file("TAVO.CFG"));
  EXPECT_EQ(last_activity(), "Warning: no Squish.cfg specified!");
}

TEST_F(ReadConfigTest, SquishCfgLinesOverrideTheConfigurationFile) {
  file("squish.cfg", "LOG squish.log\nAddress 1:2/3\nEchoArea A a -$\n");
  // The file on disk is squish.cfg; the other spelling shows that this path too is found with the
  // case ignored.
  std::string path = file("t.cfg", "LOG tavo.log\nSQUISHCFG " + dir.file("Squish.cfg") + "\n");
  read_config(path);
  // Squish.cfg also sets LOG and its value wins over the one read before.
  EXPECT_EQ(settings.log_path, "squish.log");
  ASSERT_EQ(settings.areas.size(), 1u);
  // Still the last report: the Address keyword in Squish.cfg is unknown but is passed over in
  // silence.
  EXPECT_EQ(last_activity(), "Reading: " + dir.file("Squish.cfg"));
}

TEST_F(ReadConfigTest, OddFilesAreReadWithoutHarm) {
  std::string binary;
  // 37 is odd, so i * 37 runs through all 256 byte values before it repeats, NUL, CR and LF among
  // them.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  // A line of over 10000 characters must be taken as one line; the LOG line after it shows whether
  // reading goes on at the right place.
  std::string long_line = "NAME \"x\" " + std::string(10000, 'q') + "\nLOG after.log\n";
  for (const std::string& bytes : {std::string(), binary, long_line}) {
    settings = Settings{};
    read_config(file("odd.cfg", bytes));
  }
  // Settings are reset in each round, so these two checks see only the last text, the long line.
  EXPECT_EQ(settings.log_path, "after.log");
  EXPECT_EQ(settings.names.size(), 1u);
}

TEST_F(ReadConfigTest, MissingFilesEndTheRun) {
  EXPECT_EXIT(read_config(dir.file("none.cfg")), ::testing::ExitedWithCode(1), "");
  // A directory exists but cannot be read as a configuration file, and ends the run like a missing
  // one.
  EXPECT_EXIT(read_config(dir.path()), ::testing::ExitedWithCode(1), "");
  // Here the configuration file itself is fine; the missing Squish.cfg it names is what ends the
  // run.
  std::string path = file("t.cfg", "SQUISHCFG " + dir.file("nosquish.cfg") + "\n");
  EXPECT_EXIT(read_config(path), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tavo
