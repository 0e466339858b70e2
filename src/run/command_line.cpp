// Reading the command line: the switches and the usage texts.
#include "run/command_line.h"

#include <string_view>

#include "config/settings.h"
#include "report/fatal.h"

namespace tavo {

namespace {

// Kept apart from SWITCHES because usage_lines() gives it alone. In help_text() the newline that
// starts SWITCHES makes the blank line between the two.
constexpr const char* USAGE =
    "Usage: vazuz [-C configfile] [-F echotoss.log] [--check | --dry-run]\n"
    "       vazuz --help | --version\n";

constexpr const char* SWITCHES =
    "\n"
    "Scans the echo areas for mail to the NAMEs of the configuration and copies\n"
    "it into the personal area, moves it there, or lists it there (MODE).\n"
    "\n"
    "  -C file      the configuration file (default TAVO.CFG)\n"
    "  -F file      scan only the areas this echotoss log names, and the forced ones\n"
    "  --check      read the configuration, show every area and what a run would do\n"
    "               with it, and every problem found; change nothing\n"
    "  --dry-run    scan as a run would and list the personal mail it would take;\n"
    "               change nothing\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Example: vazuz -C /etc/fido/tavo.cfg -F /var/spool/fido/echotoss.log\n";

bool is_switch_start(char c) { return c == '-' || c == '/'; }

// The value of a switch given as `argument` at argv[i]: the rest of the
// argument, or for a switch alone the next argument when it does not begin
// with '-' (then taken: i moves on).
std::string switch_value(std::string_view argument, int argc, char** argv, int& i) {
  // Skips the dash or slash and the letter: "-Cmy.cfg" gives "my.cfg".
  if (argument.size() > 2) return std::string(argument.substr(2));
  // Only '-' stops the next argument from being the value; a '/' does not, so an absolute path can
  // follow the switch. Moving i, the caller's loop variable, keeps the value from being read as an
  // argument of its own.
  if (i + 1 < argc && argv[i + 1][0] != '-') return argv[++i];
  return {};
}

struct Parsed {
  bool help = false, version = false, check = false, dry_run = false;
  std::string error;
};

// Keeps the first thing found wrong.
void refuse(Parsed& parsed, const char* what, std::string_view argument) {
  // The reading goes on after an error, so that a later --help or --version can still win.
  if (parsed.error.empty()) parsed.error = std::string(what) + " '" + std::string(argument) + "'";
}

// One argument (and the value after a switch given alone).
void take_argument(std::string_view argument, int argc, char** argv, int& i, Parsed& parsed) {
  // The long switches are compared whole before any test of a single letter.
  if (argument == "--help") {
    parsed.help = true;
  } else if (argument == "--version") {
    parsed.version = true;
  } else if (argument == "--check") {
    parsed.check = true;
  } else if (argument == "--dry-run") {
    parsed.dry_run = true;
  } else if (argument.size() < 2 || !is_switch_start(argument[0]) || argument.substr(0, 2) == "--") {
    // Takes whatever is shorter than two characters, such as "-", so the branches below can read
    // argument[1].
    refuse(parsed, "unknown argument", argument);
  } else if (argument.size() == 2 && (argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?')) {
    // Only the bare switch asks for help; "-hx" falls through to the unknown switches.
    parsed.help = true;
  } else if (argument[1] == 'c' || argument[1] == 'C') {
    // Stored at once, so of several -C the last one stays, even with an empty value.
    settings.config_path = switch_value(argument, argc, argv, i);
  } else if (argument[1] == 'f' || argument[1] == 'F') {
    settings.echotoss_path = switch_value(argument, argc, argv, i);
  } else {
    refuse(parsed, "unknown switch", argument);
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  Parsed parsed;
  // i goes by reference, since a switch may take the next argument too.
  for (int i = 1; i < argc; ++i) take_argument(argv[i], argc, argv, i, parsed);
  CommandLine line;
  // The order sets the precedence: "--bogus --help" shows the help, not the error.
  if (parsed.help) {
    line.kind = RunKind::help;
  } else if (parsed.version) {
    line.kind = RunKind::version;
  } else if (!parsed.error.empty()) {
    line.kind = RunKind::usage_error;
    line.error = parsed.error;
  } else if (parsed.check && parsed.dry_run) {
    line.kind = RunKind::usage_error;
    line.error = "--check and --dry-run cannot be given together";
  } else if (parsed.check) {
    line.kind = RunKind::check;
  }
  // Stays false unless a scan is to run, so "--dry-run --version" leaves it unset.
  settings.dry_run = line.kind == RunKind::scan && parsed.dry_run;
  return line;
}

std::string help_text() { return std::string(USAGE) + SWITCHES; }

std::string usage_lines() { return USAGE; }

std::string version_text() { return std::string(PRODUCT_VERSION) + ", personal mail scanner for FidoNet\n"; }

}  // namespace tavo
