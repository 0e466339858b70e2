// --check end to end: the report on a sound system, line by line and
// column by column, and a table of configurations with one problem each,
// every problem a warning naming its file and line, the exit code 1, and
// in every case the tree left exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/squish_bases.h"
#include "support/tree_snapshot.h"

namespace tavo::test {
namespace {

// Runs the program with --check on trees built on disk and compares its output and exit code with
// fixed expectations. CheckTree makes the bases, then configure writes TAVO.CFG from the lines
// below, and a test may damage the tree before the program starts. Where a snapshot is used, it
// must be taken after this preparation, so that a difference can only come from the program. The
// order of the lines below matters: places such as TAVO.CFG:3 in the expected reports count them,
// and lines added by a test begin at 12.
const std::vector<std::string> BASE_CONFIG = {
    "NAME \"John Doe\"",                    // 1
    "ECHOAREA MSG.AREA echo/msg",           // 2
    "ECHOAREA SQ.AREA echo/sq -$",          // 3
    "ECHOAREA JAM.AREA echo/jam -J",        // 4
    "ECHOAREA PASS.AREA echo/pass -$ -0",   // 5
    "DUPEAREA DUPES echo/dupes -$",         // 6
    "ECHOAREA LOCAL.X echo/localx",         // 7
    "EXCLUDE LOCAL.*",                      // 8
    "ECHOAREA MINE personal",               // 9
    "LOG tavo.log",                         // 10
    "TAVOAREA personal",                    // 11
};

// A sound system: the three areas that are scanned exist, with mail, and
// the Squish one has a lastread position.
struct CheckTree {
  SystemTree tree;
  CheckTree() {
    // No base is made for echo/pass, echo/dupes or personal. The report on the sound system
    // expects these three as missing without counting a problem, since none of them is an area
    // that is scanned.
    tree.make_msg_area("echo/msg");
    write_msg(tree.path("echo/msg"), 1, StoredMessage{});
    write_squish_base(tree.path("echo/sq"), {squish_message("John Doe", "Hi", "Hello.\r")});
    // The base holds a single message, yet the report is expected to show this 5 in the Lastread
    // column as it was stored.
    tree.write_file("echo/sq.SQL", u32_bytes(5));
    write_squish_base(tree.path("echo/jam"), {squish_message("John Doe", "Hi", "Hello.\r")}, AREA_TYPE_JAM);
    tree.make_msg_area("echo/localx");
  }
  // TAVO.CFG: the base lines, those starting with `without` made comments
  // (so the numbers stay), then `extra` from line 12 on.
  void configure(const std::vector<std::string>& without, const std::vector<std::string>& extra) {
    std::string text;
    for (const std::string& line : BASE_CONFIG) {
      const bool left_out = std::any_of(without.begin(), without.end(),
                                        [&](const std::string& start) { return line.rfind(start, 0) == 0; });
      text += (left_out ? "; " + line : line) + "\n";
    }
    for (const std::string& line : extra) text += line + "\n";
    tree.write_file("TAVO.CFG", text);
  }
};

// The fields of a line of the area table (columns are 2 blanks or more apart).
std::vector<std::string> fields(const std::string& line) {
  // The token iterators keep a pointer to the expression, so it must outlive them; being static,
  // it is also built only once.
  static const std::regex gap(" {2,}");
  // The -1 selects the text between the matches instead of the gaps themselves. A single blank
  // does not split, so "Listed at" and "personal area" stay one field.
  return {std::sregex_token_iterator(line.begin(), line.end(), gap, -1), std::sregex_token_iterator()};
}

TEST(Check, SoundSystemIsReportedWholeWithExitZero) {
  CheckTree t;
  t.configure({}, {});
  // Taken after the configuration is written, so TAVO.CFG itself is no difference at the end.
  const TreeSnapshot before = snapshot_tree(t.tree.root());
  RunResult run = t.tree.run({"--check"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.errors, "");
  const std::string root = t.tree.root();
  const std::vector<std::string> lines = run.lines();
  // Two lines before the table, a heading with seven areas, and five lines behind it: 2 + 8 + 5 =
  // 15. The test must stop here on another count, because the lines are indexed without further
  // checks below.
  ASSERT_EQ(lines.size(), 15u) << run.output;
  EXPECT_EQ(lines[0], "Reading: TAVO.CFG");
  // This notice is no problem in the sense of the report: the exit code is still 0 and the last
  // line still says that no problems were found.
  EXPECT_EQ(lines[1], "Warning: no Squish.cfg specified!");
  const std::vector<std::vector<std::string>> table = {
      {"Area", "Format", "Path", "Base", "Lastread", "Listed at", "Action"},
      {"MSG.AREA", "*.MSG", root + "/echo/msg", "exists", "-", "TAVO.CFG:2", "scan"},
      {"SQ.AREA", "Squish", root + "/echo/sq.sqd", "exists", "5", "TAVO.CFG:3", "scan"},
      {"JAM.AREA", "JAM", root + "/echo/jam.jhr", "exists", "-", "TAVO.CFG:4", "scan"},
      {"PASS.AREA", "Squish", root + "/echo/pass.sqd", "missing", "-", "TAVO.CFG:5", "passthru"},
      {"DUPES", "Squish", root + "/echo/dupes.sqd", "missing", "-", "TAVO.CFG:6", "dupe"},
      {"LOCAL.X", "*.MSG", root + "/echo/localx", "exists", "-", "TAVO.CFG:7", "excluded"},
      {"MINE", "*.MSG", root + "/personal", "missing", "-", "TAVO.CFG:9", "personal area"},
  };
  for (size_t row = 0; row < table.size(); ++row) {
    EXPECT_EQ(fields(lines[2 + row]), table[row]) << lines[2 + row];
    // Every column starts where its heading does.
    size_t at = 0;
    // The loop variable has to be a reference into the row, since its address minus the start of
    // the row gives the column number used to pick the heading. The search goes on behind the
    // previous field, so a short value such as "-" is not found inside an earlier one, for
    // instance in the path.
    for (const std::string& field : table[row]) {
      at = lines[2 + row].find(field, at);
      EXPECT_EQ(at, lines[2].find(table[0][&field - table[row].data()])) << lines[2 + row];
      at += field.size();
    }
  }
  EXPECT_EQ(lines[10], "Personal area: " + root + "/personal (*.MSG): missing, a run creates it");
  EXPECT_EQ(lines[11], "Names: \"John Doe\"");
  EXPECT_EQ(lines[12], "Mode: COPY (MARKRECEIVED YES, SCANFROM LASTREAD)");
  EXPECT_EQ(lines[13], "Log: " + root + "/tavo.log: missing, a run creates it");
  EXPECT_EQ(lines[14], "No problems found.");
  EXPECT_EQ(tree_differences(before, snapshot_tree(t.tree.root())), "");

  // Once a run has made them, the personal area and the log exist.
  ASSERT_EQ(t.tree.run().exit_code, 0);
  // The same tree is checked again after a real run, so the two lines that promised creation must
  // now end in "exists". The snapshot from above no longer applies, as the run has changed the
  // tree.
  run = t.tree.run({"--check"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.has_line("Personal area: " + root + "/personal (*.MSG): exists")) << run.output;
  EXPECT_TRUE(run.has_line("Log: " + root + "/tavo.log: exists")) << run.output;
}

// One row of the table below: how to spoil a sound CheckTree and what the report must then say.
struct ProblemCase {
  const char* what;
  std::vector<std::string> without;  // base lines left out (made comments), by their start
  std::vector<std::string> extra;    // lines 12 on
  // Called once TAVO.CFG is written and before the snapshot. A nullptr makes an empty function,
  // which must be tested before the call, because calling it would throw.
  std::function<void(CheckTree&)> prepare;
  std::vector<std::string> args;     // besides --check
  // Compared as a complete list in order, so a warning too many fails the case as well as one that
  // is absent.
  std::vector<std::string> warnings; // "{}" stands for the tree's directory
  // Compared as whole lines after squeezing, so columns are written here with exactly two blanks
  // between them.
  std::vector<std::string> shown;    // other lines the report has
};

// 4002 characters in all. As a comment it sets nothing, so its length is the only thing left to
// warn about.
const std::string LONG_LINE = "; " + std::string(4000, 'x');

// Built on the first call and shared by reference afterwards. A fault in a given line is placed at
// that line, while something absent, such as NAME or TAVOAREA, is placed at the file alone. Cases
// that move or drop the personal area also leave out ECHOAREA MINE: it would otherwise be an
// ordinary area with a missing base, which the GONE case shows to be a warning of its own.
const std::vector<ProblemCase>& problem_cases() {
  static const std::vector<ProblemCase> cases = {
      {"unknown keyword", {}, {"FOOBAR yes"}, nullptr, {}, {"TAVO.CFG:12: warning: Unknown keyword: FOOBAR!"}, {}},
      {"unknown value", {}, {"MODE MOVEX"}, nullptr, {},
       {"TAVO.CFG:12: warning: Unknown MODE MOVEX, using COPY!"}, {}},
      {"unknown charset", {}, {"CHARSET KLINGON"}, nullptr, {},
       {"TAVO.CFG:12: warning: Unknown CHARSET KLINGON, using CP437!"}, {}},
      {"pattern too short", {}, {"FORCE X"}, nullptr, {}, {"TAVO.CFG:12: warning: FORCE pattern X too short, ignored!"}, {}},
      {"name without quotes", {}, {"NAME Sysop"}, nullptr, {}, {"TAVO.CFG:12: warning: Illegal name format in Sysop"}, {}},
      {"line too long", {}, {"; a comment", LONG_LINE}, nullptr, {},
       {"TAVO.CFG:13: warning: Line 13 too long, rest ignored! (TAVO.CFG)"}, {}},
      {"area path that does not exist", {}, {"ECHOAREA GONE /nonexistent/dir"}, nullptr, {},
       {"TAVO.CFG:12: warning: Area GONE: no *.MSG base at /nonexistent/dir"},
       {"GONE  *.MSG  /nonexistent/dir  missing  -  TAVO.CFG:12  missing"}},
      {"area base that is no base", {}, {"ECHOAREA FILE afile"},
       [](CheckTree& t) { t.tree.write_file("afile", "not a directory"); }, {},
       {"TAVO.CFG:12: warning: Area FILE: its base cannot be opened ({}/afile)"}, {}},
      {"Squish base whose repair is due", {}, {},
       [](CheckTree& t) { t.tree.write_file("echo/sq.sqr", ""); }, {},
       {"TAVO.CFG:3: warning: Area SQ.AREA: a change to its base was cut off, a run repairs it first"}, {}},
      {"personal area that cannot be created", {"ECHOAREA MINE"}, {"TAVOAREA nodir/personal"}, nullptr, {},
       {"TAVO.CFG:12: warning: The personal area cannot be created: {}/nodir/ is no directory that may be written"},
       {"Personal area: {}/nodir/personal (*.MSG): missing"}},
      {"personal area that is no base", {"ECHOAREA MINE"}, {"TAVOAREA afile"},
       [](CheckTree& t) { t.tree.write_file("afile", "x"); }, {},
       {"TAVO.CFG:12: warning: The personal area cannot be opened as a *.MSG base"}, {}},
      {"lock file that is no file", {}, {},
       [](CheckTree& t) {
         t.tree.make_msg_area("personal");
         t.tree.make_msg_area("personal.lck");
       },
       {}, {"TAVO.CFG:11: warning: The lock file is no regular file: {}/personal.lck"}, {}},
      {"no personal area", {"TAVOAREA", "ECHOAREA MINE"}, {}, nullptr, {},
       {"TAVO.CFG: warning: No personal area: TAVOAREA missing or empty!"}, {"Personal area: none"}},
      {"no NAME", {"NAME"}, {}, nullptr, {}, {"TAVO.CFG: warning: No NAME given: no message is personal mail"},
       {"Names: none"}},
      {"log in a directory that does not exist", {}, {"LOG nodir/tavo.log"}, nullptr, {},
       {"TAVO.CFG:12: warning: Can't open logfile! (nodir/tavo.log)"}, {"Log: {}/nodir/tavo.log: missing"}},
      {"log that is a directory", {}, {"LOG logdir"}, [](CheckTree& t) { t.tree.make_msg_area("logdir"); }, {},
       {"TAVO.CFG:12: warning: Logfile is not a regular file, no log! (logdir)"}, {"Log: {}/logdir: no regular file"}},
      {"log behind a link to nowhere", {}, {"LOG dangling.log"},
       [](CheckTree& t) { std::filesystem::create_symlink("nowhere.log", t.tree.path("dangling.log")); }, {},
       {"TAVO.CFG:12: warning: Can't open logfile! (dangling.log)"}, {}},
      {"areas.bbs that cannot be opened", {}, {"AREASBBS areas.bbs"}, nullptr, {},
       {"areas.bbs: warning: Can't open areas.bbs file! (areas.bbs)"}, {}},
      {"no areas", {"ECHOAREA", "DUPEAREA"}, {}, nullptr, {}, {"TAVO.CFG: warning: No area to scan: a run finds no mail"},
       {"Areas: none"}},
      {"no area that is scanned", {"ECHOAREA MSG", "ECHOAREA SQ", "ECHOAREA JAM"}, {}, nullptr, {},
       {"TAVO.CFG: warning: No area to scan: a run finds no mail"}, {}},
      {"echotoss log naming an unknown area", {}, {},
       [](CheckTree& t) { t.tree.write_file("e.log", "MSG.AREA\r\nNOPE\r\n"); }, {"-F", "e.log"},
       {"e.log:2: warning: Unknown area: NOPE"},
       {"Echotoss log: {}/e.log (2 tags)", "SQ.AREA  Squish  {}/echo/sq.sqd  exists  5  TAVO.CFG:3  not in echotoss log"}},
      {"echotoss log that cannot be opened", {}, {}, nullptr, {"-F", "none.log"},
       {"none.log: warning: Can't open none.log! A run scans only the forced areas."}, {}},
  };
  return cases;
}

// Replaces the placeholder wherever it occurs. The search starts again from the beginning after a
// replacement, so the root must not contain "{}" itself, or the loop would not end.
std::string with_root(std::string text, const std::string& root) {
  for (size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, root);
  return text;
}

// A line of the report with runs of blanks made one pair, so that a table
// row can be given without its padding.
std::string squeezed(const std::string& line) { return std::regex_replace(line, std::regex(" {2,}"), "  "); }

TEST(Check, EveryKindOfProblemIsAWarningWithItsPlace) {
  for (const ProblemCase& c : problem_cases()) {
    SCOPED_TRACE(c.what);
    // A fresh tree for the case, so files made by one prepare cannot change the report of the
    // next.
    CheckTree t;
    t.configure(c.without, c.extra);
    if (c.prepare) c.prepare(t);
    const TreeSnapshot before = snapshot_tree(t.tree.root());
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = t.tree.run(args);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    std::vector<std::string> warnings;
    std::vector<std::string> lines;
    for (const std::string& line : run.lines()) {
      lines.push_back(squeezed(line));
      // The colon in front matters: it picks the warnings that carry a place and passes over the
      // general "Warning: no Squish.cfg specified!", which is not counted. The raw line is kept
      // here, while the squeezed one serves the comparison of table rows.
      if (line.find(": warning: ") != std::string::npos) warnings.push_back(line);
    }
    std::vector<std::string> expected;
    for (const std::string& warning : c.warnings) expected.push_back(with_root(warning, t.tree.root()));
    EXPECT_EQ(warnings, expected) << run.output;
    for (const std::string& shown : c.shown) {
      // Equality with a whole line also proves what is not there: "Personal area:
      // {}/nodir/personal (*.MSG): missing" would not match if ", a run creates it" followed.
      EXPECT_NE(std::find(lines.begin(), lines.end(), with_root(shown, t.tree.root())), lines.end())
          << with_root(shown, t.tree.root()) << "\n" << run.output;
    }
    // The count must agree with the warnings listed, with the singular for exactly one.
    EXPECT_TRUE(run.has_line(expected.size() == 1 ? "1 problem found." : std::to_string(expected.size()) + " problems found."))
        << run.output;
    EXPECT_EQ(tree_differences(before, snapshot_tree(t.tree.root())), "");
  }
}

// A configuration file that cannot be read ends the check as it ends a
// run, on stdout and stderr.
TEST(Check, ConfigurationThatCannotBeOpened) {
  // A bare SystemTree instead of a CheckTree, so the directory is empty at the start and the last
  // check can show that not even a log was made.
  SystemTree tree;
  RunResult run = tree.run({"--check", "-C", "none.cfg"});
  EXPECT_EQ(run.exit_code, 1);
  // The same two messages go to both streams; only those on stderr carry the program's name in
  // front.
  EXPECT_EQ(run.output, "Can't open configfile! (none.cfg)\nCause: No such file or directory: none.cfg\n");
  EXPECT_EQ(run.errors,
            "vazuz: Can't open configfile! (none.cfg)\nvazuz: Cause: No such file or directory: none.cfg\n");
  EXPECT_TRUE(std::filesystem::is_empty(tree.root()));
}

}  // namespace
}  // namespace tavo::test

namespace tavo::test {
namespace {

// Areas from a tosser's own list are shown with that list's file and
// line; a netmail area is passed by unless it is FORCEd or the echotoss
// log names it.
TEST(Check, AreasOfATossersListWithTheirPlacesAndTheNetmailRule) {
  CheckTree t;
  t.tree.make_msg_area("echo/net");
  t.tree.write_file("crashmail.prefs", "; the tosser's areas\r\nNETMAIL NETMAIL 2:200/1 MSG echo/net\r\n");
  t.tree.write_file("e.log", "NETMAIL\n");
  t.configure({}, {"CRASHMAILPREFS crashmail.prefs"});
  const std::string root = t.tree.root();
  // Ends in the two blanks before the last column, so the expected action can be appended
  // directly.
  const std::string row = "NETMAIL  *.MSG  " + root + "/echo/net  exists  -  crashmail.prefs:2  ";
  // Both checks use the same tree, and only the switch differs: without the log the area is passed
  // by as "netmail", with it the action becomes "scan". The second log names no other area, and
  // the exit code stays 0, so areas left out by an echotoss log are no problem.
  for (const auto& [args, action] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--check"}, "netmail"}, {{"--check", "-F", "e.log"}, "scan"}}) {
    RunResult run = t.tree.run(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> lines;
    for (const std::string& line : run.lines()) lines.push_back(squeezed(line));
    EXPECT_NE(std::find(lines.begin(), lines.end(), row + action), lines.end()) << row + action << "\n" << run.output;
  }
}

}  // namespace
}  // namespace tavo::test
