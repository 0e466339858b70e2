// What the readers of other programs' area lists (fidoconfig.h,
// crashmail_prefs.h) hand back, and the pieces they share: the environment
// they look variables up in, the lines of one file, and the paths of one
// file run through PATHMAP.
//
// The readers change no global state and show nothing: each returns the
// areas and the sysop's name it read and a list of diagnostics (file, line,
// text), and the caller decides what to report and what is fatal.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/line_reader.h"
#include "config/path_map.h"

namespace tavo {

struct Diagnostic {
  std::string file;
  int line = 0;  // 1-based
  std::string text;
};

struct ListedArea {
  enum Kind { echo, local, netmail, bad, dupe };
  std::string tag;     // upper case
  std::string path;    // mapped; no trailing separator; "" for some passthru areas
  std::string format;  // "MSG", "SQUISH" or "JAM"; "" for a passthru area
  Kind kind = echo;
  bool passthru = false;
  std::string file;    // the file the area line is in
  int line = 0;
};

struct AreaListRead {
  std::vector<ListedArea> areas;  // in the order the file lists them
  std::string sysop;              // "" when the file names none
  std::vector<Diagnostic> diagnostics;
  bool opened = false;            // false: the file could not be opened
};

// Where variables named in an area list are looked up: the process
// environment, or (in tests) a fixed table.
class Environment {
 public:
  static Environment process();
  static Environment of(std::vector<std::pair<std::string, std::string>> variables);
  std::optional<std::string> get(const std::string& name) const;

 private:
  bool from_process_ = false;
  std::map<std::string, std::string> variables_;
};

// The words of a line, split at blanks and tabs.
struct Words {
  std::vector<std::string> list;
  bool unterminated = false;  // a quote without its closing one
};
// Reads the word that starts at `i` (not a blank) into `word` and leaves
// `i` behind it; false when a quote in it is not closed.
using WordReader = bool (*)(std::string_view text, size_t& i, std::string& word);
Words split_words(std::string_view text, WordReader read_word);

// The lines of one file. A line ends at LF, CR LF or a lone CR; a UTF-8
// byte order mark before the first line is skipped. A lone CR is ended
// here, on top of the line reader: a view longer than the reader hands out
// whole and holding a CR is a piece, and the text behind its last CR is
// carried over to the next view, so CR-only files of any size read right.
class FileLines {
 public:
  explicit FileLines(std::unique_ptr<LineReader> reader) : reader_(std::move(reader)) {}
  // The next line, or false at the end of the file.
  bool next(std::string& line);
  // The 1-based number of the line `next` gave last.
  int number() const { return number_; }

 private:
  bool fill();

  std::unique_ptr<LineReader> reader_;
  std::string pending_;         // text read but not yet handed out
  bool have_pending_ = false;   // `pending_` holds a line (perhaps empty)
  bool complete_ = true;        // text behind the last CR of `pending_` is a whole line
  bool first_ = true;
  int number_ = 0;
};

// The paths named by one file: mapped, and the first that still looks
// like a DOS path after mapping noted once for the file.
class FilePaths {
 public:
  FilePaths(const PathMap& map, std::string file, std::vector<Diagnostic>& diagnostics)
      : map_(map), file_(std::move(file)), diagnostics_(diagnostics) {}
  // A file name (an include).
  std::string file(std::string_view path, int line);
  // A base or directory: as `file`, less one trailing separator (a path
  // that is nothing else keeps it).
  std::string base(std::string_view path, int line);

 private:
  const PathMap& map_;
  std::string file_;
  std::vector<Diagnostic>& diagnostics_;
  bool dos_path_noted_ = false;
};

}  // namespace tavo
