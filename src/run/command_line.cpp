// Reading the command line: the -C and -F switches and the usage text.
#include "run/command_line.h"

#include <string_view>

#include "config/settings.h"
#include "report/fatal.h"
#include "report/status.h"

namespace tavo {

void show_usage() {
  show_activity("Usage: VAZUZ [-Cconfigfile] [-Fechotoss.log]");
  fatal_error("Example: VAZUZ -Cc:\\Tavo\\mycfg.cfg -Fc:\\echotoss.log");
}

void parse_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) show_usage();
    char letter = argument[1];
    if (letter == 'c' || letter == 'C') {
      settings.config_path = std::string(argument.substr(2));
    } else if (letter == 'f' || letter == 'F') {
      settings.echotoss_path = std::string(argument.substr(2));
    } else {
      show_usage();
    }
  }
}

}  // namespace tavo
