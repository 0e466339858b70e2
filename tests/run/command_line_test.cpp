// The command line as a sysop types it, end to end: every form of -C and -F
// (attached, with a blank, dash or slash, either case), the help and the
// version on stdout with exit 0, and usage errors on stderr with exit 1,
// before anything is read or written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/fixture_tree.h"

namespace tavo::test {
namespace {

// A tree with two configurations that differ in their log, so that the log
// written tells which one was read, and an echotoss log naming one area.
struct SwitchTree {
  SystemTree tree;
  SwitchTree() {
    tree.make_msg_area("echo");
    tree.write_file("my.cfg", "NAME \"John Doe\"\nECHOAREA ECHO echo\nLOG my.log\nTAVOAREA personal\n");
    tree.write_file("TAVO.CFG", "NAME \"John Doe\"\nECHOAREA ECHO echo\nLOG tavo.log\nTAVOAREA personal\n");
    tree.write_file("e.log", "ECHO\n");
  }
  // `{}` in an argument stands for the tree's directory.
  RunResult run(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      if (size_t at = arg.find("{}"); at != std::string::npos) arg.replace(at, 2, tree.root());
    }
    return tree.run(args);
  }
};

struct SwitchCase {
  std::vector<std::string> args;
  const char* config;    // the configuration read
  const char* echotoss;  // the echotoss log read, or "" for none
};

TEST(CommandLine, EveryFormOfTheValueSwitches) {
  const SwitchCase cases[] = {
      {{"-Cmy.cfg"}, "my.cfg", ""},
      {{"-cmy.cfg"}, "my.cfg", ""},
      {{"/Cmy.cfg"}, "my.cfg", ""},
      {{"/cmy.cfg"}, "my.cfg", ""},
      {{"-C", "my.cfg"}, "my.cfg", ""},
      {{"-c", "my.cfg"}, "my.cfg", ""},
      {{"/C", "my.cfg"}, "my.cfg", ""},
      {{"/c", "my.cfg"}, "my.cfg", ""},
      {{"-C", "{}/my.cfg"}, "{}/my.cfg", ""},  // an absolute path begins with a slash
      {{"-Cmy.cfg", "-Fe.log"}, "my.cfg", "e.log"},
      {{"-fe.log", "-cmy.cfg"}, "my.cfg", "e.log"},
      {{"/Fe.log", "/Cmy.cfg"}, "my.cfg", "e.log"},
      {{"-F", "e.log", "-C", "my.cfg"}, "my.cfg", "e.log"},
      {{"/f", "e.log"}, "TAVO.CFG", "e.log"},
      // A switch alone before another switch has an empty value.
      {{"/f", "-Cnone.cfg", "-Cmy.cfg"}, "my.cfg", ""},
      {{"-F", "-Cmy.cfg"}, "my.cfg", ""},
      {{"-Fe.log", "-F"}, "TAVO.CFG", ""},
      {{}, "TAVO.CFG", ""},
  };
  for (const SwitchCase& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    SwitchTree t;
    RunResult run = t.run(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
    std::string config = c.config;
    if (size_t at = config.find("{}"); at != std::string::npos) config.replace(at, 2, t.tree.root());
    EXPECT_TRUE(run.has_line("Reading: " + config)) << run.output;
    const bool echotoss = *c.echotoss != '\0';
    EXPECT_EQ(run.has_line(std::string("Scanning areas found in ") + c.echotoss), echotoss) << run.output;
    EXPECT_EQ(t.tree.exists("my.log"), config.find("my.cfg") != std::string::npos);
    EXPECT_EQ(run.errors, "");
  }
}

// The value of a switch given alone is the next argument unless that begins
// with a dash: then it is empty, and the configuration "" cannot be opened.
TEST(CommandLine, SwitchAloneAtTheEndHasAnEmptyValue) {
  SwitchTree t;
  RunResult run = t.run({"-C"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Can't open configfile! ()\nCause: No such file or directory\n");
  run = t.run({"-C", "--dry-run"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Can't open configfile! ()\nCause: No such file or directory\n");
}

TEST(CommandLine, HelpAndVersionOnStdoutWithExitZero) {
  const std::vector<std::vector<std::string>> help_forms = {
      {"-h"}, {"-H"}, {"/h"}, {"--help"}, {"-?"}, {"/?"}, {"-Cmy.cfg", "--help"}, {"-x", "-h"}};
  for (const auto& args : help_forms) {
    SCOPED_TRACE(args.back());
    SwitchTree t;
    RunResult run = t.run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.rfind("Usage: vazuz [-C configfile] [-F echotoss.log] [--check | --dry-run]\n", 0), 0u)
        << run.output;
    for (const char* line : {"  -C file      the configuration file (default TAVO.CFG)",
                             "  --check      read the configuration, show every area and what a run would do",
                             "  --dry-run    scan as a run would and list the personal mail it would take;",
                             "Example: vazuz -C /etc/fido/tavo.cfg -F /var/spool/fido/echotoss.log"}) {
      EXPECT_TRUE(run.has_line(line)) << line << "\n" << run.output;
    }
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(t.tree.exists("tavo.log") || t.tree.exists("my.log") || t.tree.exists("personal.lck"))
        << "the help reads and writes nothing";
  }
  SwitchTree t;
  RunResult run = t.run({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "TAVO/2 1.20, personal mail scanner for FidoNet\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(t.tree.exists("tavo.log"));
}

struct UsageCase {
  std::vector<std::string> args;
  const char* said;  // the first line on stderr
};

TEST(CommandLine, UsageErrorsOnStderrWithExitOne) {
  const UsageCase cases[] = {
      {{"TAVO.CFG"}, "vazuz: unknown argument 'TAVO.CFG'"},
      {{"-"}, "vazuz: unknown argument '-'"},
      {{"/"}, "vazuz: unknown argument '/'"},
      {{""}, "vazuz: unknown argument ''"},
      {{"-x"}, "vazuz: unknown switch '-x'"},
      {{"-hx"}, "vazuz: unknown switch '-hx'"},
      {{"--frobnicate"}, "vazuz: unknown argument '--frobnicate'"},
      {{"-Ctavo.cfg", "-q"}, "vazuz: unknown switch '-q'"},
      {{"-C", "my.cfg", "stray"}, "vazuz: unknown argument 'stray'"},
      {{"--check", "--dry-run"}, "vazuz: --check and --dry-run cannot be given together"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.said);
    SwitchTree t;
    RunResult run = t.run(c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "") << "nothing on stdout, no display";
    EXPECT_EQ(run.errors, std::string(c.said) +
                              "\nUsage: vazuz [-C configfile] [-F echotoss.log] [--check | --dry-run]\n"
                              "       vazuz --help | --version\n"
                              "Try 'vazuz --help' for more.\n");
    EXPECT_FALSE(t.tree.exists("tavo.log") || t.tree.exists("my.log") || t.tree.exists("personal.lck"))
        << "nothing is read or written";
  }
}

}  // namespace
}  // namespace tavo::test
