// The area list: Squish.cfg area lines, Areas.bbs lines and its merge
// rule, the personal area, and FORCE/EXCLUDE patterns.
#include "config/area_list.h"

#include "config/config_file.h"
#include "config_test_support.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::ConfigTest;

// Looks a tag up in settings.areas and gives its first entry, or null. The comparison is exact, so
// tests ask for the upper-case form the readers store: the line with "both2" is found as "BOTH2".
// Where two entries share a tag, the later one is not reachable this way.
const AreaEntry* area(const std::string& tag) {
  for (const AreaEntry& a : settings.areas)
    if (a.tag == tag) return &a;
  return nullptr;
}

// Between them the rows show that "-$" selects the Squish type, "-0" sets passthru, and node
// numbers or "-u106" leave the flags at 0. Tags come out in upper case, and a path loses its
// closing slash or backslash.
TEST_F(ConfigTest, SquishCfgAreaLines) {
  struct Case {
    const char* text;
    const char* tag;
    const char* path;
    int type;
    uint8_t flags;
  } cases[] = {
      {"PVT_ECHO /msg/pvt -$ 1:249/106 107 -u106", "PVT_ECHO", "/msg/pvt", AREA_TYPE_SQUISH, 0},
      {"fido.talk\t\t/msg/fido/   -$  -0 2:280/1", "FIDO.TALK", "/msg/fido", AREA_TYPE_SQUISH,
       AREA_PASSTHRU},
      {"  net  /msg/net", "NET", "/msg/net", AREA_TYPE_MSG, 0},
      {"dos c:\\max\\msg\\dos\\ 1:2/3", "DOS", "c:\\max\\msg\\dos", AREA_TYPE_MSG, 0},
      {"pass /msg/pass -0", "PASS", "/msg/pass", AREA_TYPE_MSG, AREA_PASSTHRU},
  };
  for (const Case& c : cases) {
    settings.areas.clear();
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_NE(add_squish_area(c.text), nullptr) << c.text;
    const AreaEntry& a = settings.areas.back();
    EXPECT_EQ(a.tag, c.tag);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.type, c.type) << c.text;
    EXPECT_EQ(a.flags, c.flags) << c.text;
  }
}

TEST_F(ConfigTest, AreaLinesThatAddNothing) {
  for (const char* text : {"", "   ", "ONLYTAG"}) EXPECT_EQ(add_squish_area(text), nullptr) << text;
  // The result of these calls is not looked at; the empty list checked below is what shows that a
  // path without a tag, or prefixes alone, add nothing.
  for (const char* line : {"/msg/onlypath", "$#"}) add_areas_bbs_area(line);
  EXPECT_TRUE(settings.areas.empty());
}

// "A" and "a" are the same tag once stored, yet lines from Squish.cfg are not merged with each
// other as Areas.bbs lines are.
TEST_F(ConfigTest, SameTagTwiceFromSquishCfgGivesTwoEntries) {
  add_squish_area("A /one");
  add_squish_area("a /two");
  ASSERT_EQ(settings.areas.size(), 2u);
  EXPECT_EQ(settings.areas[0].path, "/one");
}

TEST_F(ConfigTest, AreasBbsPrefixesAndMerge) {
  add_squish_area("KNOWN /msg/known");
  add_areas_bbs_area("$#/msg/both BOTH 1:2/3");
  add_areas_bbs_area("#$/msg/both2 both2");
  add_areas_bbs_area("/msg/plain PLAIN");
  // Meets the KNOWN entry despite the letter case: that entry gains the Squish type and passthru
  // but keeps /msg/known, so the list stays at four areas instead of growing to five.
  add_areas_bbs_area("$#/elsewhere known");
  ASSERT_EQ(settings.areas.size(), 4u);
  EXPECT_EQ(area("BOTH")->type, AREA_TYPE_SQUISH);
  EXPECT_EQ(area("BOTH")->flags, AREA_PASSTHRU);
  EXPECT_EQ(area("BOTH2")->type, AREA_TYPE_SQUISH);
  EXPECT_EQ(area("BOTH2")->flags, AREA_PASSTHRU);
  EXPECT_EQ(area("PLAIN")->type, AREA_TYPE_MSG);
  EXPECT_EQ(area("KNOWN")->path, "/msg/known");
  EXPECT_EQ(area("KNOWN")->type, AREA_TYPE_SQUISH);
  EXPECT_EQ(area("KNOWN")->flags, AREA_PASSTHRU);
  add_areas_bbs_area("/msg/other KNOWN");  // a merge never lowers
  EXPECT_EQ(area("KNOWN")->type, AREA_TYPE_SQUISH);
}

// A star counts as a wildcard at the beginning or the end of a pattern, and the one at the
// beginning is tried first. "**" therefore means "ends with a literal star": it fits "A*" but not
// "AB". A star in the middle, as in "A*B", stands for itself.
TEST_F(ConfigTest, PatternsMatchByEndBeginningOrWhole) {
  struct Case {
    const char* pattern;
    const char* tag;
    bool fits;
  } cases[] = {
      {"*.TALK", "FIDO.TALK", true},   {"*.TALK", "FIDO.TALKS", false},
      {"FIDO*", "fido.talk", true},    {"FIDO*", "XFIDO", false},
      {"FIDO.TALK", "fido.talk", true}, {"FIDO", "FIDO.TALK", false},
      {"**", "A*", true},              {"**", "AB", false},
      {"A*B", "A*B", true},            {"A*B", "AXB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_patterns({AreaPattern{c.pattern}}, c.tag), c.fits) << c.pattern << " " << c.tag;
  // One fitting pattern is enough, wherever it stands in the list; an empty list fits nothing.
  EXPECT_TRUE(match_patterns({AreaPattern{"NONE"}, AreaPattern{"*TALK"}}, "FIDO.TALK"));
  EXPECT_FALSE(match_patterns({}, "FIDO.TALK"));
}

TEST_F(ConfigTest, ForceAndExcludeMarkAreas) {
  add_squish_area("LOCAL.ONE /a");
  add_squish_area("FIDO.TALK /b");
  add_squish_area("OTHER /c");
  settings.exclude_patterns = {AreaPattern{"*.TALK"}, AreaPattern{"LOCAL.ONE"}};
  settings.force_patterns = {AreaPattern{"LOCAL*"}};
  apply_area_patterns();
  // LOCAL.ONE fits a pattern of both lists and carries both flags: neither mark cancels the other
  // here.
  EXPECT_EQ(area("LOCAL.ONE")->flags, AREA_EXCLUDED | AREA_FORCED);
  EXPECT_EQ(area("FIDO.TALK")->flags, AREA_EXCLUDED);
  EXPECT_EQ(area("OTHER")->flags, 0);
}

class AreaFilesTest : public ConfigTest {
 protected:
  test::TempDir dir;
  // Returns the full path, so that the text of a later config file can name the file just written.
  std::string file(const std::string& name, const std::string& bytes) {
    test::write_file(dir.file(name), bytes);
    return dir.file(name);
  }
};

TEST_F(AreaFilesTest, AllThreeSourcesInOrder) {
  file("Squish.cfg",
       "; Squish\r\nEchoArea FIDO.TALK\t/msg/fido  -$ 1:2/3\r\nDUPEAREA DUPES /msg/dupes\r\n"
       "EchoArea PERS /msg/pers -$\r\n");
  // The first line that is not a comment is the header and is passed over by its position: read as
  // an area it would give the tag BBS. "-switch" and "abc" add no area either.
  file("AREAS.BBS",
       "; comment\r\n\tMy BBS header\r\n-switch\r\nabc\r\n"
       "  #/msg/fido FIDO.TALK 1:2/3\r\n/msg/new NEW.AREA\r\n$/msg/pers2 PERS2\r\n");
  // AREASBBS gives a bare name in lower case, while the file on disk is AREAS.BBS beside the
  // others; it has to be found all the same.
  std::string cfg = file("tavo.cfg",
                         "ECHOAREA FIRST /msg/first\nTAVOAREA /msg/pers/\nSQUISHCFG " +
                             dir.file("Squish.cfg") + "\nAREASBBS areas.bbs\n");
  read_config(cfg);
  std::vector<std::string> tags;
  for (const AreaEntry& a : settings.areas) tags.push_back(a.tag);
  // Areas stand in the order their sources are named. FIDO.TALK keeps its place from Squish.cfg
  // when Areas.bbs repeats it, and TAVOAREA itself adds no entry.
  EXPECT_EQ(tags, (std::vector<std::string>{"FIRST", "FIDO.TALK", "DUPES", "PERS", "NEW.AREA", "PERS2"}));
  EXPECT_EQ(area("FIDO.TALK")->flags, AREA_PASSTHRU);
  EXPECT_EQ(area("DUPES")->flags, AREA_EXCLUDED | AREA_DUPE);
  EXPECT_EQ(last_activity(), "Reading Areas.bbs file: areas.bbs");
}

TEST_F(AreaFilesTest, AreasBbsWithOnlyAHeaderAndOneThatIsMissing) {
  file("Squish.cfg", "");
  file("Areas.bbs", "Header line\n; nothing else\n");
  std::string cfg = file("a.cfg", "SQUISHCFG " + dir.file("Squish.cfg") + "\nAREASBBS Areas.bbs\n");
  read_config(cfg);
  EXPECT_TRUE(settings.areas.empty());

  std::string missing = file("b.cfg", "AREASBBS /nowhere/areas.bbs\n");
  read_config(missing);
  // The argument counts back from the newest activity line, so the failure is logged first and its
  // cause after it.
  EXPECT_EQ(last_activity(1), "Can't open areas.bbs file! (/nowhere/areas.bbs)");
  EXPECT_EQ(last_activity(), "Cause: No such file or directory: /nowhere/areas.bbs");
}

// The three files give the same settings and areas whatever line ends
// they were written with, with or without a byte order mark: no tag, path
// or value keeps a carriage return.
TEST_F(AreaFilesTest, LineEndsAndByteOrderMarksOfEveryFile) {
  for (const char* end : {"\n", "\r\n", "\r", "\r\r\n"}) {
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
      // For "\r" the second character is the string's terminating zero, which is how a lone CR is
      // told from CR CR LF.
      SCOPED_TRACE(std::string(mark[0] ? "mark, " : "") + (end[0] == '\n' ? "LF" : end[1] == '\n' ? "CR LF" : end[1] ? "CR CR LF" : "CR"));
      // The mark goes before the first line alone, while the line end follows the last line too,
      // so a value at the end of a file is also tested for a stray carriage return.
      auto lines = [&](std::vector<std::string> all) {
        std::string text = mark;
        for (const std::string& line : all) text += line + end;
        return text;
      };
      file("Squish.cfg", lines({"EchoArea FIDO.TALK /msg/fido -$", "LOG squish.log"}));
      file("Areas.bbs", lines({"My BBS", "/msg/local LOCAL.CHAT 2:280/1", "$/msg/net NET"}));
      std::string cfg = file("t.cfg", lines({"NAME \"John Doe\"", "SQUISHCFG " + dir.file("Squish.cfg"),
                                             "AREASBBS Areas.bbs", "MODE move", "TAVOAREA /msg/pers"}));
      // Eight rounds run in one test; starting from default settings keeps the results of one
      // round from satisfying the checks of the next.
      settings = Settings{};
      read_config(cfg);
      ASSERT_EQ(settings.names.size(), 1u);
      EXPECT_EQ(settings.names[0].name, "John Doe");
      EXPECT_EQ(settings.mode, MODE_MOVE);
      EXPECT_EQ(settings.personal_area_path, "/msg/pers");
      EXPECT_EQ(settings.log_path, "squish.log");
      std::vector<std::string> areas;
      for (const AreaEntry& a : settings.areas) areas.push_back(a.tag + " " + a.path);
      EXPECT_EQ(areas, (std::vector<std::string>{"FIDO.TALK /msg/fido", "LOCAL.CHAT /msg/local", "NET /msg/net"}));
    }
  }
}

// The scan knows the personal area by its file, wherever it is listed.
TEST_F(ConfigTest, AreaLinesNamingThePersonalAreaStayInTheList) {
  parse_config_line("ECHOAREA EARLY /msg/pers", true);
  parse_config_line("TAVOAREA /msg/pers", true);
  // Differs from the personal path in letter case and by a closing slash, and is still listed.
  parse_config_line("ECHOAREA LATE /MSG/PERS/ -$", true);
  add_areas_bbs_area("/msg/pers PERS");
  ASSERT_EQ(settings.areas.size(), 3u);
  EXPECT_EQ(settings.areas[1].tag, "LATE");
  EXPECT_EQ(settings.areas[2].tag, "PERS");
}

TEST_F(ConfigTest, TrailingSeparators) {
  EXPECT_EQ(strip_trailing_separator("/a/b/"), "/a/b");
  EXPECT_EQ(strip_trailing_separator("c:\\a\\"), "c:\\a");
  // One separator is taken off, not a whole run of them.
  EXPECT_EQ(strip_trailing_separator("/a//"), "/a/");
  EXPECT_EQ(strip_trailing_separator("a"), "a");
  EXPECT_EQ(strip_trailing_separator(""), "");
}

}  // namespace
}  // namespace tavo
