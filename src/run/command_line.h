// The command line: -C configuration file, -F echotoss log.
//
// Each argument is a dash or slash, a switch letter in either case and the
// value right behind it ("-Cmy.cfg", "/fECHOTOSS.LOG"); an empty value is
// taken as given, a later switch overrides an earlier one, values are kept
// whole however long. Anything else shows the two usage lines and ends the
// run with exit code 1.
#pragma once

namespace tavo {

void parse_command_line(int argc, char** argv);
[[noreturn]] void show_usage();

}  // namespace tavo
