// Shared pieces of the tests of the area-list readers: an area as one line
// of text (kind|TAG|path|format, "pass" in the place of the format for a
// passthru area), and a look for a diagnostic.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/area_list_read.h"

namespace tavo::test {

inline std::string describe(const ListedArea& area) {
  static const char* const kinds[] = {"echo", "local", "netmail", "bad", "dupe"};
  std::string text = std::string(kinds[area.kind]) + "|" + area.tag + "|" + area.path + "|";
  if (area.passthru) return text + "pass" + (area.format.empty() ? "" : "+" + area.format);
  return text + area.format;
}

inline std::vector<std::string> describe(const AreaListRead& read) {
  std::vector<std::string> lines;
  for (const ListedArea& area : read.areas) lines.push_back(describe(area));
  return lines;
}

// The diagnostics as "file:line: text", for failure messages.
inline std::string all_diagnostics(const AreaListRead& read) {
  std::string text;
  for (const Diagnostic& d : read.diagnostics) text += d.file + ":" + std::to_string(d.line) + ": " + d.text + "\n";
  return text;
}

// True when some diagnostic names `file` and `line` and holds `part`.
inline bool has_diagnostic(const AreaListRead& read, const std::string& file, int line,
                           const std::string& part) {
  for (const Diagnostic& d : read.diagnostics)
    if (d.file == file && d.line == line && d.text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace tavo::test
