// Running the built vazuz on a pseudo-terminal of 80x25, to see what a
// terminal is sent: the full display or plain lines, and what goes to
// standard error (the same terminal).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavo::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct PtyRun {
  int exit_code = -1;
  std::string output;  // everything the terminal was sent
  bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs $VAZUZ with `args` in `directory` on the terminal, with the locale
// variables, NO_COLOR and TERM cleared and `environment` set.
PtyRun run_on_terminal(const std::string& directory, const Environment& environment,
                       const std::vector<std::string>& args = {});

}  // namespace tavo::test
