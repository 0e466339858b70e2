// The fidoconfig reader: area keywords and options, defaults and groups,
// comments and continued lines, variables, conditionals, commands never
// run, includes, line ends, PATHMAP, and every kind of bad input.
#include "config/fidoconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "area_list_read_support.h"
#include "platform/filesystem.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using Lines = std::vector<std::string>;
using test::describe;
using test::has_diagnostic;
using test::TempDir;
using test::write_file;

// Runs fidoconfig texts through the reader and compares the areas, the sysop name and the
// diagnostics it returns. Most tests pass the text in memory through read_text, under the name
// "config"; the FidoconfigIncludes fixture writes real files, because includes are opened from
// disk. Variables are looked up in an Environment that the test hands over, empty here by default,
// so the variables of the machine cannot change a result. Good input goes through expect_cases,
// which also demands silence, while bad input is tested with tables that name the line and part of
// the expected diagnostic.
const Environment NO_ENVIRONMENT = Environment::of({});

// The environment comes before the path map, so a test that needs a map has to pass NO_ENVIRONMENT
// as well.
AreaListRead read_text(const std::string& text, const Environment& environment = NO_ENVIRONMENT,
                       const PathMap& map = PathMap()) {
  return read_fidoconfig_text(text, "config", map, environment);
}

// A configuration text and the areas it must give, as kind|tag|path|format in the order they are
// read.
struct Case {
  const char* text;
  Lines areas;
};

// For input that must be accepted in silence: a diagnostic fails the case even when the areas are
// right. Texts that should be reported need a loop of their own.
void expect_cases(const std::vector<Case>& cases, const Environment& environment = NO_ENVIRONMENT) {
  for (const Case& c : cases) {
    AreaListRead read = read_text(c.text, environment);
    EXPECT_EQ(describe(read), c.areas) << c.text;
    EXPECT_TRUE(read.diagnostics.empty()) << c.text << "\n" << test::all_diagnostics(read);
  }
}

TEST(Fidoconfig, AreaKeywordsAndTheirMessageBaseTypes) {
  // Without -b the type is MSG, and of two -b options the last holds. Keywords, options and type
  // names are read in either case, and tags are listed in upper case.
  expect_cases({
      {"EchoArea FIDO.TALK /var/fido/talk", {"echo|FIDO.TALK|/var/fido/talk|MSG"}},
      {"echoarea talk /var/fido/talk -b Squish", {"echo|TALK|/var/fido/talk|SQUISH"}},
      {"ECHOAREA talk /var/fido/talk -B JAM", {"echo|TALK|/var/fido/talk|JAM"}},
      {"EchoArea talk /var/fido/talk -b msg", {"echo|TALK|/var/fido/talk|MSG"}},
      {"  EchoArea\ttalk\t/var/fido/talk\t-b\tSquish", {"echo|TALK|/var/fido/talk|SQUISH"}},
      {"EchoArea talk /p -b Jam -b Squish", {"echo|TALK|/p|SQUISH"}},
      {"LocalArea LOCAL /var/fido/local -b Jam", {"local|LOCAL|/var/fido/local|JAM"}},
      {"NetmailArea NETMAIL /var/fido/netmail", {"netmail|NETMAIL|/var/fido/netmail|MSG"}},
      {"NetArea NET2 /var/fido/net2 -b Squish -a 2:5020/1.1", {"netmail|NET2|/var/fido/net2|SQUISH"}},
      {"BadArea BAD /var/fido/bad -b Squish", {"bad|BAD|/var/fido/bad|SQUISH"}},
      {"DupeArea DUPES /var/fido/dupes", {"dupe|DUPES|/var/fido/dupes|MSG"}},
      {"EchoArea X /var/fido/x/", {"echo|X|/var/fido/x|MSG"}},
      {"EchoArea X /", {"echo|X|/|MSG"}},
      {"EchoArea X \"/var/fido/with space\" -b Jam", {"echo|X|/var/fido/with space|JAM"}},
      {"EchoArea X relative/x", {"echo|X|relative/x|MSG"}},
  });
}

TEST(Fidoconfig, PassthroughAreas) {
  // The word Passthrough in place of a path leaves the path empty, while -pass keeps the path
  // given and changes only the format. An unknown type such as Hudson goes unreported on the first
  // kind of line.
  expect_cases({
      {"EchoArea X Passthrough", {"echo|X||pass"}},
      {"EchoArea X passthrough -b Squish 2:5020/1", {"echo|X||pass"}},
      {"EchoArea X PASSTHROUGH -b Hudson", {"echo|X||pass"}},  // -b is not looked at
      {"EchoArea X /var/fido/x -b Squish -pass", {"echo|X|/var/fido/x|pass"}},
      {"EchoArea X /var/fido/x -PASS", {"echo|X|/var/fido/x|pass"}},
  });
}

TEST(Fidoconfig, OtherOptionsLinksAndTheirValuesArePassedOver) {
  // An option with a value must take the next word even if it looks like an option. In "-g -b -d"
  // the -b is the value of -g; read as an option it would take -d as a message base type. In the
  // same way the blanks inside -sbign( ... ) belong to it up to the closing parenthesis, so the -b
  // Jam in there does not count.
  expect_cases({
      // Every option that takes a value, the values looking like options.
      {"EchoArea X /p -a 2:5020/1 -g -b -d \"a -b Jam text\" -lr -b -lw -b -p -b -$m -b "
       "-dupeCheck -b -DupeHistory -b -scan -b -tooOld -b -tooNew -b -b Squish",
       {"echo|X|/p|SQUISH"}},
      {"EchoArea X /p -d \"\" -b Jam", {"echo|X|/p|JAM"}},
      {"EchoArea X /p -sbadd(5020/1,5020/2) -sbign( 5020/3 -b Jam ) -b Squish", {"echo|X|/p|SQUISH"}},
      {"EchoArea X /p -mandatory -noPack -killsb -dosfile -hide -nopause -ccoff -nolink "
       "-r -w -b Jam 2:5020/1 -def 2:5020/2 -r -mn 2:*/*",
       {"echo|X|/p|JAM"}},
      {"EchoArea X /p - -b Squish", {"echo|X|/p|SQUISH"}},
  });
}

TEST(Fidoconfig, EchoAreaDefaultsApplyToTheEchoAndLocalAreasThatFollow) {
  // Defaults reach only echo and local areas and only lines below them, and an option on the area
  // line wins. A new defaults line replaces the old one whole, so a line with no options clears
  // them just as OFF does. A default of -pass is not undone by -b on the area line.
  expect_cases({
      {"EchoArea BEFORE /p\n"
       "EchoAreaDefaults -b Squish -dupeCheck move 2:5020/1\n"
       "EchoArea E /e\nLocalArea L /l\nNetmailArea N /n\nBadArea B /b\nDupeArea D /d\n"
       "EchoArea OWN /o -b Jam\nEchoArea P Passthrough",
       {"echo|BEFORE|/p|MSG", "echo|E|/e|SQUISH", "local|L|/l|SQUISH", "netmail|N|/n|MSG",
        "bad|B|/b|MSG", "dupe|D|/d|MSG", "echo|OWN|/o|JAM", "echo|P||pass"}},
      {"EchoAreaDefaults -b Squish\nEchoAreaDefaults -b Jam\nEchoArea E /e", {"echo|E|/e|JAM"}},
      {"EchoAreaDefaults -b Squish\nEchoAreaDefaults OFF\nEchoArea E /e", {"echo|E|/e|MSG"}},
      {"EchoAreaDefaults -b Squish\nechoareadefaults off\nEchoArea E /e", {"echo|E|/e|MSG"}},
      {"EchoAreaDefaults -b Squish\nEchoAreaDefaults\nEchoArea E /e", {"echo|E|/e|MSG"}},
      {"EchoAreaDefaults -pass\nEchoArea E /e -b Squish\nNetmailArea N /n", {"echo|E|/e|pass", "netmail|N|/n|MSG"}},
  });
}

TEST(Fidoconfig, AreaGroupDefaultsComeBetweenEchoAreaDefaultsAndTheAreaLine) {
  // For FIDO.TALK the group's Jam wins over the general Squish; FIDO.OWN has its own -b and stays
  // MSG. The pattern SU.? stands for one more character, so SU.A is in the group and SU.AB is not.
  // In the second text FIDO.X matches both groups and gets Squish from A, the first; with -g B,
  // FIDO.Y gets Jam although A also matches.
  expect_cases({
      {"EchoAreaDefaults -b Squish\n"
       "AreaGroup G FIDO.* SU.?\n"
       "AreaGroupDefaults G -b Jam -p 30\n"
       "EchoArea FIDO.TALK /a\nEchoArea fido.x /b\nEchoArea SU.A /c\nEchoArea SU.AB /d\n"
       "EchoArea OTHER /e\nEchoArea BYFLAG /f -g g\nEchoArea FIDO.OWN /g -b Msg\n"
       "LocalArea FIDO.LOCAL /h\nNetmailArea FIDO.NET /i",
       {"echo|FIDO.TALK|/a|JAM", "echo|FIDO.X|/b|JAM", "echo|SU.A|/c|JAM", "echo|SU.AB|/d|SQUISH",
        "echo|OTHER|/e|SQUISH", "echo|BYFLAG|/f|JAM", "echo|FIDO.OWN|/g|MSG", "local|FIDO.LOCAL|/h|JAM",
        "netmail|FIDO.NET|/i|MSG"}},
      // -g on the line, then -g of the defaults, then the first group whose pattern matches.
      {"AreaGroup A *\nAreaGroup B FIDO.*\nAreaGroupDefaults A -b Squish\nAreaGroupDefaults B -b Jam\n"
       "EchoArea FIDO.X /a\nEchoArea FIDO.Y /b -g B\nEchoAreaDefaults -g b\nEchoArea FIDO.Z /c\n"
       "EchoArea FIDO.W /d -g A",
       {"echo|FIDO.X|/a|SQUISH", "echo|FIDO.Y|/b|JAM", "echo|FIDO.Z|/c|JAM", "echo|FIDO.W|/d|SQUISH"}},
      // AreaGroup lines for one group add up; the last AreaGroupDefaults holds.
      {"AreaGroup G A.*\nAreaGroup G B.*\nAreaGroupDefaults G -b Squish\nAreaGroupDefaults G -b Jam\n"
       "EchoArea A.1 /a\nEchoArea B.1 /b\nEchoArea C.1 /c",
       {"echo|A.1|/a|JAM", "echo|B.1|/b|JAM", "echo|C.1|/c|MSG"}},
      // Group defaults apply to the lines after them.
      {"AreaGroup G *\nEchoArea EARLY /a\nAreaGroupDefaults G -pass\nEchoArea LATE /b",
       {"echo|EARLY|/a|MSG", "echo|LATE|/b|pass"}},
  });
}

TEST(Fidoconfig, Comments) {
  // The comment character counts only as a word by itself: /x#1 is a path, and #comment is an
  // ordinary word after which -b Jam still holds. commentChar replaces the old character instead
  // of adding one, so after it "# -b Squish" is no comment and sets the type.
  expect_cases({
      {"# EchoArea A /a\n   # EchoArea B /b\n\t#\nEchoArea C /c", {"echo|C|/c|MSG"}},
      {"EchoArea X /x # -b Jam", {"echo|X|/x|MSG"}},
      {"EchoArea X /x\t#\t-b Jam", {"echo|X|/x|MSG"}},
      {"EchoArea X /x -b Jam #", {"echo|X|/x|JAM"}},
      {"EchoArea X /x#1 -b Jam", {"echo|X|/x#1|JAM"}},
      {"EchoArea X /x #comment -b Jam", {"echo|X|/x|JAM"}},  // '#' must stand alone
      {"EchoArea X /x -d \"a # b\" -b Jam", {"echo|X|/x|JAM"}},
      {"commentChar ;\n; EchoArea A /a\nEchoArea X /x ; -b Jam\nEchoArea Y /y # -b Squish\n# y",
       {"echo|X|/x|MSG", "echo|Y|/y|SQUISH"}},
      {"CommentChar !\n! EchoArea A /a\nEchoArea B /b ! -b Jam", {"echo|B|/b|MSG"}},
  });
}

TEST(Fidoconfig, ALineEndingInABlankAndBackslashGoesOnWithTheNext) {
  // In these literals \\\n is a backslash and a line feed. Lines are joined before comments are
  // cut from them: a next line that starts with # ends the joined line as a comment, and EchoArea
  // Y after it is a line of its own. Once a comment has begun, a backslash at its end joins
  // nothing.
  expect_cases({
      {"EchoArea X \\\n   /var/fido/x \\\n -b Squish\nEchoArea Y /y", {"echo|X|/var/fido/x|SQUISH", "echo|Y|/y|MSG"}},
      {"EchoArea X /x -b \\   \nJam", {"echo|X|/x|JAM"}},                        // blanks after the backslash
      {"EchoArea X /x \\\n# -b Jam\nEchoArea Y /y", {"echo|X|/x|MSG", "echo|Y|/y|MSG"}},
      {"# a comment \\\nEchoArea X /x", {"echo|X|/x|MSG"}},                       // a comment does not go on
      {"EchoArea X /x # -b Jam \\\nEchoArea Y /y", {"echo|X|/x|MSG", "echo|Y|/y|MSG"}},
      {"EchoArea X /x \\", {"echo|X|/x|MSG"}},                                     // at the end of the file
  });
}

TEST(Fidoconfig, VariablesFromSetTheEnvironmentAndThePredefinedOnes) {
  // FidoBase is in mixed case and HOME in upper case, to test both ways a name is looked up here.
  Environment environment = Environment::of({{"HOME", "/home/sysop"}, {"FidoBase", "/srv/fido"}, {"base", "/env"}});
  // A name is searched first among the set lines, with the case ignored, then in the environment
  // as written, then there in upper case. So [base] is /env until a set line gives it another
  // value. A value is expanded when it is set: b stays /one/two after a changes to /three.
  // Brackets that hold no valid name remain in the text, and in /x[1 2] the blank then ends the
  // path.
  expect_cases(
      {
          {"set base=/var/fido\nEchoArea X [base]/x\nEchoArea Y [BASE]/y", {"echo|X|/var/fido/x|MSG", "echo|Y|/var/fido/y|MSG"}},
          {"Set base = \"/quoted value\"\nEchoArea X \"[base]/x\"", {"echo|X|/quoted value/x|MSG"}},
          {"EchoArea X [base]/x", {"echo|X|/env/x|MSG"}},                  // environment, exact name
          {"EchoArea X [home]/fido", {"echo|X|/home/sysop/fido|MSG"}},     // then in upper case
          {"EchoArea X [FidoBase]/x", {"echo|X|/srv/fido/x|MSG"}},
          {"set a=/one\nset b=[a]/two\nset a=/three\nEchoArea X [b]", {"echo|X|/one/two|MSG"}},
          {"EchoArea X /fido/[module]/[OS]", {"echo|X|/fido/tavo/UNIX|MSG"}},
          {"set type=Squish\nEchoArea X /x -b [type]", {"echo|X|/x|SQUISH"}},
          {"set tag=FIDO.TALK\nEchoArea [tag] /x", {"echo|FIDO.TALK|/x|MSG"}},
          {"EchoArea X /x[1 2]", {"echo|X|/x[1|MSG"}},                      // not a name: kept
          {"EchoArea X /x[]y", {"echo|X|/x[]y|MSG"}},
          {"EchoArea X /x[[base]", {"echo|X|/x[/env|MSG"}},
          {"EchoArea X /x]", {"echo|X|/x]|MSG"}},
          {"set empty\nEchoArea X /x[empty]", {"echo|X|/x|MSG"}},
      },
      environment);
}

TEST(Fidoconfig, AVariableWithNoValueReadsAsEmptyAndIsReportedOnce) {
  // Names differ only in case on the first two lines, so they are one variable and one report. The
  // Origin line is not used by the reader, and its unknown variable is not reported at all.
  AreaListRead read = read_text("EchoArea X [nobase]/x\nEchoArea Y [NOBASE]/y\nOrigin [nothing]\n");
  EXPECT_EQ(describe(read), (Lines{"echo|X|/x|MSG", "echo|Y|/y|MSG"}));
  ASSERT_EQ(read.diagnostics.size(), 1u) << test::all_diagnostics(read);
  // The report keeps the spelling of the first use.
  EXPECT_TRUE(has_diagnostic(read, "config", 1, "[nobase]"));
}

TEST(Fidoconfig, VariablesThatWouldGrowWithoutEndAreStopped) {
  std::string text = "set x=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
  // Each line doubles x, so without a limit 40 of them would make it 2^40 times as long.
  for (int i = 0; i < 40; ++i) text += "set x=[x][x]\n";
  text += "EchoArea X /a/";
  for (int i = 0; i < 30; ++i) text += "[x]";
  text += "\nEchoArea Y /y\n";
  AreaListRead read = read_text(text);
  // The line that grows too long is dropped whole, not cut, and reading goes on with the next.
  EXPECT_EQ(describe(read), (Lines{"echo|Y|/y|MSG"}));
  EXPECT_FALSE(read.diagnostics.empty());
  // One set line and 40 doublings come first, so the EchoArea line is number 42.
  EXPECT_TRUE(has_diagnostic(read, "config", 42, "too much text from variables"));
}

TEST(Fidoconfig, AllThatVariablesAddToOneReadIsBounded) {
  // Each line below stays within what one line may hold; it is their sum that goes over. With 15
  // references to 4096 characters a line adds 61440, and 30 lines would add about 1.8 million.
  std::string text = "set x=" + std::string(4096, 'x') + "\n";
  std::string refs;
  for (int i = 0; i < 15; ++i) refs += "[x]";
  for (int i = 0; i < 30; ++i) text += "EchoArea A" + std::to_string(i) + " /" + refs + "\n";
  text += "EchoArea LAST /last\n";
  AreaListRead read = read_text(text);
  // LAST is among the areas, so between 10 and 23 of the long lines got through. The range leaves
  // the exact limit free to change.
  EXPECT_GT(read.areas.size(), 10u);
  EXPECT_LT(read.areas.size(), 25u);
  // A line without variables adds nothing to the sum and is still read after the limit is reached.
  EXPECT_EQ(read.areas.back().tag, "LAST");
  EXPECT_TRUE(has_diagnostic(read, "config", 31, "too much text from variables"));
}

TEST(Fidoconfig, Conditionals) {
  Environment environment = Environment::of({{"HOME", "/home/sysop"}});
  // Comparisons ignore case, and =~ and !~ match with * and ?. Of an if with several elseif
  // branches only the first true one is taken: with hpt false and tavo true, B is read and C is
  // not, though its condition holds too. A variable set to nothing is defined for ifdef, and an
  // undefined one in a condition is false without a report. Lines in a branch not taken have no
  // effect, so the include of a file that does not exist and the condition "foo" raise no
  // diagnostic.
  expect_cases(
      {
          {"if [OS]==UNIX\nEchoArea A /a\nelse\nEchoArea B /b\nendif", {"echo|A|/a|MSG"}},
          {"IF [os] == unix\nEchoArea A /a\nENDIF", {"echo|A|/a|MSG"}},
          {"if \"[module]\"==\"tavo\"\nEchoArea A /a\nendif", {"echo|A|/a|MSG"}},
          {"if [module]==hpt\nEchoArea A /a\nelse\nEchoArea B /b\nendif", {"echo|B|/b|MSG"}},
          {"if [module]!=hpt\nEchoArea A /a\nendif", {"echo|A|/a|MSG"}},
          {"if [module]=~T*\nEchoArea A /a\nendif\nif [module]=~*a?o\nEchoArea B /b\nendif", {"echo|A|/a|MSG", "echo|B|/b|MSG"}},
          {"if [module]!~h*\nEchoArea A /a\nendif\nif [module]!~t*\nEchoArea B /b\nendif", {"echo|A|/a|MSG"}},
          {"if not [OS]==UNIX\nEchoArea A /a\nelse\nEchoArea B /b\nendif", {"echo|B|/b|MSG"}},
          {"if NOT [module]==hpt\nEchoArea A /a\nendif", {"echo|A|/a|MSG"}},
          {"if [module]==hpt\nEchoArea A /a\nelseif [module]==tavo\nEchoArea B /b\n"
           "elseif [OS]==UNIX\nEchoArea C /c\nelse\nEchoArea D /d\nendif",
           {"echo|B|/b|MSG"}},
          {"if [module]==hpt\nEchoArea A /a\nelseif not [module]==tavo\nEchoArea B /b\nelse\nEchoArea C /c\nendif",
           {"echo|C|/c|MSG"}},
          {"ifdef UNIX\nEchoArea A /a\nendif\nifdef home\nEchoArea B /b\nendif\nifdef NOPE\nEchoArea C /c\nendif",
           {"echo|A|/a|MSG", "echo|B|/b|MSG"}},
          {"ifndef NOPE\nEchoArea A /a\nendif\nset NOPE\nifndef nope\nEchoArea B /b\nendif\nifdef nope\nEchoArea C /c\nendif",
           {"echo|A|/a|MSG", "echo|C|/c|MSG"}},
          {"if 1\nEchoArea A /a\nendif\nif yes\nEchoArea B /b\nendif\nif on\nEchoArea C /c\nendif\n"
           "if 0\nEchoArea D /d\nendif\nif off\nEchoArea E /e\nendif\nif [undefined]\nEchoArea F /f\nendif",
           {"echo|A|/a|MSG", "echo|B|/b|MSG", "echo|C|/c|MSG"}},
          // Nesting; nothing in a branch not taken counts, not even its else.
          {"if [OS]==UNIX\n  if [module]==tavo\n    EchoArea A /a\n  else\n    EchoArea B /b\n  endif\n"
           "  EchoArea C /c\nendif",
           {"echo|A|/a|MSG", "echo|C|/c|MSG"}},
          {"if [OS]==DOS\n  if [module]==tavo\n    EchoArea A /a\n  else\n    EchoArea B /b\n  endif\n"
           "  set x=1\n  include /nonexistent\n  EchoArea C [undefined]/c\nelse\n  EchoArea D /d\nendif\nifdef x\nEchoArea E /e\nendif",
           {"echo|D|/d|MSG"}},
          {"if [OS]==UNIX\nEchoArea A /a\nelse\nif foo\nelse\nEchoArea B /b\nendif\nendif", {"echo|A|/a|MSG"}},
      },
      environment);
}

TEST(Fidoconfig, ConditionalsOutOfOrderAreReported) {
  struct BadCase {
    const char* text;
    Lines areas;
    // Where the report must point. For a missing endif that is the line of the if left open, not
    // the end of the file.
    int line;
    const char* part;
  } cases[] = {
      {"else\nEchoArea A /a", {"echo|A|/a|MSG"}, 1, "else without if"},
      {"endif\nEchoArea A /a", {"echo|A|/a|MSG"}, 1, "endif without if"},
      {"elseif [OS]==UNIX\nEchoArea A /a", {"echo|A|/a|MSG"}, 1, "elseif without if"},
      {"if [OS]==UNIX\nEchoArea A /a\nelse\nEchoArea B /b\nelse\nEchoArea C /c\nendif", {"echo|A|/a|MSG"}, 5,
       "else after else"},
      {"if [OS]==DOS\nelse\nEchoArea A /a\nelseif [OS]==UNIX\nEchoArea B /b\nendif",
       {"echo|A|/a|MSG", "echo|B|/b|MSG"}, 4, "elseif after else"},
      {"EchoArea A /a\nif [OS]==UNIX\nEchoArea B /b\n", {"echo|A|/a|MSG", "echo|B|/b|MSG"}, 2,
       "no endif before the end of the file"},
      {"if [OS]==DOS\nEchoArea B /b\n", {}, 1, "no endif"},
      {"if maybe\nEchoArea A /a\nendif", {}, 1, "condition not understood: maybe"},
  };
  // A misplaced else or elseif is reported and then treated as if it were not there. In the fifth
  // text the else branch is being read when the elseif comes, so both A and B are listed; in the
  // fourth the second else does not open C. A condition that is not understood is false.
  for (const BadCase& c : cases) {
    AreaListRead read = read_text(c.text);
    EXPECT_EQ(describe(read), c.areas) << c.text;
    EXPECT_TRUE(has_diagnostic(read, "config", c.line, c.part)) << c.text << "\n" << test::all_diagnostics(read);
    EXPECT_EQ(read.diagnostics.size(), 1u) << c.text << "\n" << test::all_diagnostics(read);
  }
}

TEST(Fidoconfig, CommandsInBackticksAreNeverRun) {
  TempDir dir;
  // Would exist after the read if one of the commands had been run.
  std::string marker = dir.file("ran");
  std::string touch = "`touch " + marker + "`";
  // The numbers at the right are the lines of the text, which the checks below refer to.
  AreaListRead read = read_text("EchoArea X " + touch + "\n" +                 // 1: skipped
                                "set x=" + touch + "\n" +                      // 2: skipped
                                "if " + touch + "==\nEchoArea Y /y\nendif\n" +  // 3: false
                                "Origin " + touch + "\n" +                     // 6: not ours, not reported
                                "EchoArea Z /z -d \"don`t\" -b Jam\n" +       // 7: one backtick is text
                                "include " + touch + "\n" +                    // 8: skipped
                                "EchoArea W [x]/w\n");                         // 9: x was never set
  // X, with its command in place of the path, is gone and Y stands in a false condition. W is
  // listed with the path /w because the set line was skipped and x reads as empty.
  EXPECT_EQ(describe(read), (Lines{"echo|Z|/z|JAM", "echo|W|/w|MSG"}));
  for (int line : {1, 2, 8}) EXPECT_TRUE(has_diagnostic(read, "config", line, "backticks not run; line skipped")) << line;
  EXPECT_TRUE(has_diagnostic(read, "config", 3, "backticks not run; condition taken as false"));
  EXPECT_EQ(read.diagnostics.size(), 5u) << test::all_diagnostics(read);  // and [x] once
  EXPECT_FALSE(path_exists(marker));
}

TEST(Fidoconfig, SysopNamesTheSysopTheLastOneWinning) {
  struct SysopCase {
    const char* text;
    const char* sysop;
  } cases[] = {
      {"Sysop Vasya Pupkin", "Vasya Pupkin"},
      {"SYSOP   \"Quoted Name\"  ", "Quoted Name"},
      {"set me=Ann Other\nsysop [me]", "Ann Other"},
      {"Sysop First\nSysop Second", "Second"},
      {"Sysop\nName My BBS", ""},
      {"", ""},
  };
  // Quotes and the blanks around them are removed, and variables are expanded first. The keyword
  // alone gives an empty name, and the Name keyword, which is the name of the system, is not
  // mistaken for it.
  for (const SysopCase& c : cases) EXPECT_EQ(read_text(c.text).sysop, c.sysop) << c.text;
}

TEST(Fidoconfig, OtherKeywordsAreIgnoredWithoutAWord) {
  AreaListRead read = read_text(
      "Address 2:5020/1\nName My BBS\nLink uplink\nAka 2:5020/1\nRobot areafix\nCarbonTo Sysop\n"
      "CarbonCopy PERSONAL\nMsgBaseDir /var/fido\nNoSuchKeywordAtAll x y z\nEchoArea A /a\n");
  // The lines before it include keywords that fidoconfig knows and one that does not exist; the
  // area after them must still be read.
  EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG"}));
  EXPECT_TRUE(read.diagnostics.empty()) << test::all_diagnostics(read);
}

TEST(Fidoconfig, AreaLinesThatCannotBeReadAreReportedAndSkipped) {
  struct BadCase {
    const char* line;
    // A part of the text is enough, so the rest of the wording can change without breaking the
    // test.
    const char* part;
  } cases[] = {
      {"EchoArea", "without a tag and a path"},
      {"EchoArea ONLYTAG", "without a tag and a path"},
      {"NetmailArea -b Squish", "without a tag and a path"},
      {"EchoArea X -b Squish", "without a tag and a path"},
      {"BadArea \"\" /p", "without a tag and a path"},
      {"EchoArea X /x -b", "option -b needs a value"},
      {"EchoArea X /x -d", "option -d needs a value"},
      {"EchoArea X /x -b Hudson", "unknown message base type -b Hudson"},
      {"EchoArea X /x -d \"no end -b Jam", "unterminated quote"},
  };
  // An option cannot stand in for the path, so "EchoArea X -b Squish" lacks one. The unterminated
  // quote takes the rest of its line but not the area after it.
  for (const BadCase& c : cases) {
    AreaListRead read = read_text(std::string("EchoArea BEFORE /b\n") + c.line + "\nEchoArea AFTER /a\n");
    EXPECT_EQ(describe(read), (Lines{"echo|BEFORE|/b|MSG", "echo|AFTER|/a|MSG"})) << c.line;
    EXPECT_TRUE(has_diagnostic(read, "config", 2, c.part)) << c.line << "\n" << test::all_diagnostics(read);
    // The first problem ends the line, so it is reported once.
    EXPECT_EQ(read.diagnostics.size(), 1u) << c.line;
  }
}

TEST(Fidoconfig, OtherStatementsThatCannotBeReadAreReported) {
  struct BadCase {
    const char* text;
    const char* part;
    Lines areas;
    // Most of the bad statements come first in their text, so only a case with the problem
    // elsewhere gives a line.
    int line = 1;
  } cases[] = {
      {"EchoAreaDefaults -b\nEchoArea A /a", "needs a value; defaults line ignored", {"echo|A|/a|MSG"}},
      {"EchoAreaDefaults -b Squish\nEchoAreaDefaults -d \"x\nEchoArea A /a", "unterminated quote",
       {"echo|A|/a|SQUISH"}, 2},
      {"EchoAreaDefaults -b Hudson -pass\nEchoArea A /a", "left out of the defaults", {"echo|A|/a|pass"}},
      {"AreaGroupDefaults\nEchoArea A /a", "without a group", {"echo|A|/a|MSG"}},
      {"AreaGroup G\nEchoArea A /a", "needs a group and a pattern", {"echo|A|/a|MSG"}},
      {"set =x\nEchoArea A /a", "without a variable name", {"echo|A|/a|MSG"}},
      {"set\nEchoArea A /a", "without a variable name", {"echo|A|/a|MSG"}},
      {"commentChar\nEchoArea A /a", "commentChar needs one character", {"echo|A|/a|MSG"}},
      {"commentChar ;;\nEchoArea A /a ;;", "commentChar needs one character", {"echo|A|/a|MSG"}},
      {"include\nEchoArea A /a", "include without a file name", {"echo|A|/a|MSG"}},
  };
  // What is still usable stays in force. A defaults line with an open quote is ignored whole and
  // the Squish set before it holds, but an unknown type is left out by itself and the -pass next
  // to it counts.
  for (const BadCase& c : cases) {
    AreaListRead read = read_text(c.text);
    // The area that follows the bad statement must be read in each case.
    EXPECT_EQ(describe(read), c.areas) << c.text;
    EXPECT_TRUE(has_diagnostic(read, "config", c.line, c.part)) << c.text << "\n" << test::all_diagnostics(read);
  }
}

TEST(Fidoconfig, LineEndsAndAByteOrderMark) {
  // The same three areas with a blank line before the last. In the BOM text the literal is split
  // after \xBF, since the E of EchoArea is a hex digit and would join the escape.
  struct EndCase {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", "EchoArea A /a\nEchoArea B /b -b Jam\n\nEchoArea C /c"},
      {"CR LF", "EchoArea A /a\r\nEchoArea B /b -b Jam\r\n\r\nEchoArea C /c\r\n"},
      {"CR", "EchoArea A /a\rEchoArea B /b -b Jam\r\rEchoArea C /c\r"},
      {"mixed", "EchoArea A /a\nEchoArea B /b -b Jam\r\n\rEchoArea C /c"},
      {"BOM", "\xEF\xBB\xBF" "EchoArea A /a\r\nEchoArea B /b -b Jam\r\n\r\nEchoArea C /c"},
  };
  for (const EndCase& c : cases) {
    AreaListRead read = read_text(c.text);
    EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG", "echo|B|/b|JAM", "echo|C|/c|MSG"})) << c.name;
    ASSERT_EQ(read.areas.size(), 3u) << c.name;
    EXPECT_EQ(read.areas[1].line, 2) << c.name;
    EXPECT_EQ(read.areas[2].line, 4) << c.name;
  }
}

TEST(Fidoconfig, ALargeFileWithCarriageReturnsAloneReadsWhole) {
  TempDir dir;
  std::string text;
  Lines expected;
  // Without a single line feed, a reader that looked only for those would take the 500 areas as
  // one line.
  for (int i = 0; i < 500; ++i) {
    std::string tag = "AREA" + std::to_string(i);
    text += "EchoArea " + tag + " /var/fido/" + tag + " -b Squish\r";
    expected.push_back("echo|" + tag + "|/var/fido/" + tag + "|SQUISH");
  }
  write_file(dir.file("config"), text);
  // Goes through a file on disk, unlike read_text, so the splitting into lines is tested on what
  // is read from a file too.
  AreaListRead read = read_fidoconfig(dir.file("config"), PathMap(), NO_ENVIRONMENT);
  EXPECT_EQ(describe(read), expected);
  EXPECT_TRUE(read.diagnostics.empty()) << test::all_diagnostics(read);
  // The count must be right to the end, with no line lost or counted twice.
  EXPECT_EQ(read.areas.back().line, 500);
}

TEST(Fidoconfig, PathsAreMappedAndAnUnmappedDosPathIsSaidOnce) {
  PathMap map;
  // The prefix is matched whichever way the slashes lean and in either case, so c:/fido/d is
  // mapped to /var/fido/d as well.
  map.add("C:\\FIDO", "/var/fido");
  // No quotes here, so a backslash is an ordinary character and needs doubling only for C++.
  std::string text =
      "EchoArea A C:\\FIDO\\ECHO\\A\\ -b Squish\n"
      "EchoArea B D:\\MSGS\\B\n"
      "EchoArea C E:\\MSGS\\C\n"
      "EchoArea D c:/fido/d\n";
  AreaListRead mapped = read_text(text, NO_ENVIRONMENT, map);
  EXPECT_EQ(describe(mapped), (Lines{"echo|A|/var/fido/ECHO/A|SQUISH", "echo|B|D:\\MSGS\\B|MSG",
                                     "echo|C|E:\\MSGS\\C|MSG", "echo|D|/var/fido/d|MSG"}));
  ASSERT_EQ(mapped.diagnostics.size(), 1u) << test::all_diagnostics(mapped);
  EXPECT_TRUE(has_diagnostic(mapped, "config", 2, "D:\\MSGS\\B"));

  AreaListRead unmapped = read_text(text);
  EXPECT_EQ(unmapped.areas[0].path, "C:\\FIDO\\ECHO\\A");
  ASSERT_EQ(unmapped.diagnostics.size(), 1u);
  EXPECT_TRUE(has_diagnostic(unmapped, "config", 1, "DOS path"));
}

TEST(Fidoconfig, MissingFileIsNotOpened) {
  TempDir dir;
  AreaListRead read = read_fidoconfig(dir.file("nothing"), PathMap(), NO_ENVIRONMENT);
  // Tells a missing file from an empty one, which is opened and has no areas, as the last check
  // shows.
  EXPECT_FALSE(read.opened);
  EXPECT_TRUE(read.areas.empty());
  EXPECT_TRUE(read_text("").opened);
}

TEST(Fidoconfig, DefaultPathComesFromTheEnvironment) {
  EXPECT_EQ(default_fidoconfig_path(NO_ENVIRONMENT), "/etc/fido/config");
  // An empty variable gives the built-in path, the same as none.
  EXPECT_EQ(default_fidoconfig_path(Environment::of({{"FIDOCONFIG", ""}})), "/etc/fido/config");
  EXPECT_EQ(default_fidoconfig_path(Environment::of({{"FIDOCONFIG", "/home/f/config"}})), "/home/f/config");
}

// Writes several files into a temporary directory and reads them from there, for the tests in
// which one file includes another.
class FidoconfigIncludes : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) { write_file(dir_.file(name), text); }
  // The directory has a different name on each run, so it is given to the reader as the variable
  // DIR and the texts can write [DIR]/areas. Nothing else is in that environment.
  AreaListRead read(const std::string& name, const PathMap& map = PathMap()) {
    Environment environment = Environment::of({{"DIR", dir_.path()}});
    return read_fidoconfig(dir_.file(name), map, environment);
  }
  // The full path, as the reader names it in areas and diagnostics.
  std::string file(const std::string& name) const { return dir_.file(name); }

  TempDir dir_;
};

TEST_F(FidoconfigIncludes, IncludedFilesAreReadInPlaceWithTheirStateShared) {
  // A comes before any defaults and stays MSG. D is read after both includes and gets Squish from
  // the defaults set in "areas", so what an included file sets lasts after its end.
  put("config", "Sysop Main\nEchoArea A /a\ninclude [DIR]/areas\nEchoArea D /d\n");
  put("areas", "EchoAreaDefaults -b Squish\nset base=/var/fido\ninclude " + file("more") + "\nEchoArea B /b\n");
  // Uses base and the defaults set by the file that includes it. The -b Jam is behind the new
  // comment character and does not count.
  put("more", "commentChar ;\nEchoArea C [base]/c ; -b Jam\nSysop Included\n");
  // Needs this-> because the new variable has the same name as the member function and hides it
  // from here on.
  AreaListRead read = this->read("config");
  EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG", "echo|C|/var/fido/c|SQUISH", "echo|B|/b|SQUISH",
                                   "echo|D|/d|SQUISH"}));
  EXPECT_TRUE(read.diagnostics.empty()) << test::all_diagnostics(read);
  // The included Sysop line is read later than the one in "config", and the last one read wins.
  EXPECT_EQ(read.sysop, "Included");
  ASSERT_EQ(read.areas.size(), 4u);
  EXPECT_EQ(read.areas[0].file, file("config"));
  EXPECT_EQ(read.areas[1].file, file("more"));
  EXPECT_EQ(read.areas[1].line, 2);
  EXPECT_EQ(read.areas[2].file, file("areas"));
  EXPECT_EQ(read.areas[2].line, 4);
}

TEST_F(FidoconfigIncludes, AFileIsReadOnceHoweverOftenItIsIncluded) {
  put("config", "include [DIR]/areas\ninclude [DIR]/areas\n");
  put("areas", "EchoArea A /a\n");
  AreaListRead read = this->read("config");
  EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG"}));
  // The file has been finished by then, so the words are "already read". A file still open is
  // reported as "already being read".
  EXPECT_TRUE(has_diagnostic(read, file("config"), 2, "include of " + file("areas") + ", a file already read"));
  EXPECT_EQ(read.diagnostics.size(), 1u) << test::all_diagnostics(read);
}

TEST_F(FidoconfigIncludes, FilesIncludingTheNextTwiceAreReadOnceEach) {
  // Each of f0 to f13 includes its follower twice. If a file were read again each time, f14 would
  // be read 2^14 = 16384 times.
  for (int i = 0; i < 14; ++i) {
    std::string next = "include [DIR]/f" + std::to_string(i + 1) + "\n";
    put("f" + std::to_string(i), "EchoArea A" + std::to_string(i) + " /a\n" + next + next);
  }
  put("f14", "EchoArea LAST /last\n");
  AreaListRead read = this->read("f0");
  // f0 to f14 give one area each, and the second include in each of the first 14 gives one report.
  EXPECT_EQ(read.areas.size(), 15u);
  EXPECT_EQ(read.diagnostics.size(), 14u);
}

TEST_F(FidoconfigIncludes, ALoopIsReportedNamingTheFileAndSkipped) {
  put("config", "EchoArea A /a\ninclude [DIR]/one\nEchoArea D /d\n");
  put("one", "EchoArea B /b\ninclude [DIR]/two\n");
  // Two loops: one back to the outermost file, which is two levels up, and one of the file to
  // itself.
  put("two", "EchoArea C /c\ninclude [DIR]/config\ninclude [DIR]/two\n");
  AreaListRead read = this->read("config");
  // Only the include line is skipped. The three files are each read to their end, so D still comes
  // last.
  EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG", "echo|B|/b|MSG", "echo|C|/c|MSG", "echo|D|/d|MSG"}));
  EXPECT_TRUE(has_diagnostic(read, file("two"), 2, "include of " + file("config") + ", a file already being read"));
  EXPECT_TRUE(has_diagnostic(read, file("two"), 3, "include of " + file("two")));
  EXPECT_EQ(read.diagnostics.size(), 2u) << test::all_diagnostics(read);
}

TEST_F(FidoconfigIncludes, ALoopThroughAnotherSpellingOfTheFileIsFound) {
  // The path differs from that of "config" in its ./ and in the name of the link. Comparing paths
  // as text would miss the loop.
  put("config", "include [DIR]/./link\n");
  ASSERT_EQ(::symlink(file("config").c_str(), file("link").c_str()), 0);
  AreaListRead read = this->read("config");
  EXPECT_TRUE(has_diagnostic(read, file("config"), 1, "a file already being read")) << test::all_diagnostics(read);
}

TEST_F(FidoconfigIncludes, AnIncludeThatCannotBeOpenedIsReportedAndSkipped) {
  put("config", "EchoArea A /a\ninclude [DIR]/missing\nEchoArea B /b\n");
  AreaListRead read = this->read("config");
  // opened speaks of the main file alone; a missing include leaves it true.
  EXPECT_TRUE(read.opened);
  EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG", "echo|B|/b|MSG"}));
  EXPECT_TRUE(has_diagnostic(read, file("config"), 2, "cannot open include file " + file("missing")));
  EXPECT_EQ(read.diagnostics.size(), 1u);
}

TEST_F(FidoconfigIncludes, IncludePathsAreMapped) {
  PathMap map;
  map.add("C:\\FIDO", dir_.path());
  // The name is AREAS.CFG here and areas.cfg on disk, so an include too is found with the case
  // ignored.
  put("config", "include C:\\FIDO\\AREAS.CFG\ninclude C:\\OTHER\\X.CFG\n");
  put("areas.cfg", "EchoArea A C:\\FIDO\\MSG\\A\n");
  AreaListRead read = this->read("config", map);
  EXPECT_EQ(describe(read), (Lines{"echo|A|" + dir_.path() + "/MSG/A|MSG"}));
  // The second include gives two reports on one line: its path is not covered by the map, and the
  // path, left as written, cannot be opened.
  EXPECT_TRUE(has_diagnostic(read, file("config"), 2, "DOS path: C:\\OTHER\\X.CFG"));
  EXPECT_TRUE(has_diagnostic(read, file("config"), 2, "cannot open include file C:\\OTHER\\X.CFG"));
}

TEST_F(FidoconfigIncludes, RelativeIncludePathsResolveAgainstTheCurrentDirectory) {
  put("config", "include areas\n");
  // There are two files called "areas", one beside the file that includes it and one in the
  // current directory; the tag of the area tells which was read.
  put("areas", "EchoArea A relative/a\n");
  ASSERT_EQ(::mkdir(file("elsewhere").c_str(), 0755), 0);
  write_file(file("elsewhere/areas"), "EchoArea B relative/b\n");
  char saved[4096];
  // The current directory belongs to the whole process, so it is saved here and restored before
  // the result is checked. Otherwise the tests that follow would run in a directory that is about
  // to be removed.
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(file("elsewhere").c_str()), 0);
  // The path of "config" is handed over by the fixture as a full path, so only the include inside
  // it depends on the current directory.
  AreaListRead read = this->read("config");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(describe(read), (Lines{"echo|B|relative/b|MSG"}));
}

TEST_F(FidoconfigIncludes, EachFileClosesItsOwnConditionals) {
  put("config", "if [OS]==UNIX\ninclude [DIR]/part\nEchoArea B /b\nendif\nEchoArea C /c\n");
  // The if is left open. It must end with this file, or B in the outer file would fall into its
  // false branch.
  put("part", "if [OS]==DOS\nEchoArea A /a\n");
  AreaListRead read = this->read("config");
  EXPECT_EQ(describe(read), (Lines{"echo|B|/b|MSG", "echo|C|/c|MSG"}));
  EXPECT_TRUE(has_diagnostic(read, file("part"), 1, "no endif"));
  EXPECT_EQ(read.diagnostics.size(), 1u) << test::all_diagnostics(read);

  // This endif must not close the if of "config". If it did, the endif there would be one too many
  // and be reported in its turn.
  put("part", "endif\nEchoArea A /a\n");
  // Each read starts afresh, so "part" is not taken for a file already read.
  read = this->read("config");
  EXPECT_EQ(describe(read), (Lines{"echo|A|/a|MSG", "echo|B|/b|MSG", "echo|C|/c|MSG"}));
  EXPECT_TRUE(has_diagnostic(read, file("part"), 1, "endif without if"));
}

TEST_F(FidoconfigIncludes, IncludesNestedTooDeeplyStop) {
  // A chain of different files, so neither the check for loops nor the one for repeated files can
  // stop it; only the depth can.
  for (int i = 0; i < 30; ++i)
    put("f" + std::to_string(i), "EchoArea A" + std::to_string(i) + " /a\ninclude [DIR]/f" + std::to_string(i + 1) + "\n");
  put("f30", "EchoArea LAST /last\n");
  AreaListRead read = this->read("f0");
  // At least 10 levels must work, and the 31 files may not all be read. The exact limit is left
  // open.
  EXPECT_GE(read.areas.size(), 10u);
  EXPECT_LT(read.areas.size(), 31u);
  // One report, from the level where reading stopped; the files above it end normally. It must
  // hold before diagnostics[0] is used.
  ASSERT_EQ(read.diagnostics.size(), 1u) << test::all_diagnostics(read);
  EXPECT_NE(read.diagnostics[0].text.find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace tavo
