// The command line.
//
// Two switches take a value, each a dash or a slash and the letter in
// either case: -C the configuration file (default TAVO.CFG), -F the
// echotoss log. The value stands right behind the letter ("-Cmy.cfg",
// "/fECHOTOSS.LOG") or, for a switch given alone, is the next argument when
// there is one and it does not begin with '-' ("-C my.cfg", "/C
// /etc/fido/tavo.cfg"); a switch alone without such an argument has an
// empty value ("-F -Cx": no echotoss log, configuration x). An empty value
// is taken as given, a later switch overrides an earlier one, values are
// kept whole however long.
//
// The others stand alone:
//   -h, -?, --help   the usage, on standard output; exit 0
//   --version        the version, on standard output; exit 0
//   --check          read the configuration and report, changing nothing
//   --dry-run        a whole scan that changes nothing
// (-h and -? also with a slash and -H in upper case). Anything else is a
// usage error: what was wrong and the usage lines go to standard error, and
// the run ends with exit code 1 before anything is read.
#pragma once

#include <string>

namespace tavo {

enum class RunKind { scan, check, help, version, usage_error };

struct CommandLine {
  RunKind kind = RunKind::scan;
  std::string error;  // what was wrong, for RunKind::usage_error
};

// Reads the arguments into settings (config_path, echotoss_path, dry_run)
// and tells what the run is to do. --help and --version win over anything
// else given with them; a usage error over a run.
CommandLine parse_command_line(int argc, char** argv);

// The text --help prints: the usage lines, what each switch does, an example.
std::string help_text();
// The two usage lines a usage error shows.
std::string usage_lines();
// The text --version prints.
std::string version_text();

}  // namespace tavo
