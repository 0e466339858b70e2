// The fidoconfig reader: statements, variables, conditionals, includes and
// the area lines with their defaults.
#include "config/fidoconfig.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "config/text_words.h"

namespace tavo {

namespace {

// Reads a fidoconfig and the files it includes into a list of areas, a sysop name and diagnostics.
// A statement loses its comments, is joined with its continued lines and goes to statement(),
// which handles conditionals first, then drops inactive or unneeded lines, expands [name]
// variables and dispatches on the keyword. Variables, defaults, groups and the comment character
// are held in the reader and shared across includes, while the stack of open IFs belongs to one
// file. Order matters: a setting acts on the statements after it, not on areas already listed.
constexpr std::string_view BLANKS = " \t";
constexpr int MAX_INCLUDE_DEPTH = 16;
// Variables can make text grow without end (SET X=[X][X], line after
// line). A value, a line, and all that variables add to one read are
// bounded; what goes beyond is reported and dropped.
constexpr size_t MAX_VARIABLE_VALUE = 4096;
constexpr size_t MAX_EXPANDED_LINE = 65536;
constexpr size_t MAX_EXPANSION_PER_READ = size_t{1} << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  text = skip_leading(text, BLANKS);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Removes one pair of quotes that encloses the whole text; "abc without a closing quote, or a lone
// quote, stays as it is.
std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// Folds ASCII letters alone, so comparisons do not depend on the locale and other bytes match just
// themselves.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

// '*' any run, '?' one character, case ignored; backtracks to the last
// '*' only, so the walk stays linear in practice and never recurses.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' swallow one more character and tries again behind it. With A*C against
      // ABCC the star first takes nothing, then B; C matches at index 2 but text is left, so the
      // star takes BC and the last C ends the match.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so the pattern must be too; trailing stars were skipped because they
  // match an empty run.
  return p == pattern.size();
}

// A single backtick is ordinary text; it takes a pair to enclose a command.
bool has_command(std::string_view text) { return std::count(text.begin(), text.end(), '`') >= 2; }

// These characters would make a name unreachable: expand() ends a name at a blank or bracket, and
// set() splits at the first '='.
bool is_variable_name(std::string_view name) {
  return !name.empty() && name.find_first_of(" \t[]=") == std::string_view::npos;
}

// A run of characters other than blanks, in which "..." may hold blanks;
// the quotes are dropped.
bool read_word(std::string_view text, size_t& i, std::string& word) {
  // Quotes may open and close in the middle of a word, so /a/"my dir"/b is the one word /a/my
  // dir/b.
  bool closed = true;
  while (i < text.size() && !is_blank(text[i])) {
    if (text[i] != '"') {
      word += text[i++];
      continue;
    }
    size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) {
      // Without a closing quote the rest of the text becomes part of the word, and the false
      // result lets callers refuse the line.
      closed = false;
      close = text.size();
    }
    word.append(text.substr(i + 1, close - i - 1));
    // After an unclosed quote close is the text's size, so the minimum keeps the position from
    // passing the end.
    i = std::min(close + 1, text.size());
  }
  return closed;
}

Words split_words(std::string_view text) { return tavo::split_words(text, read_word); }

// Cuts at a mark that stands alone between blanks outside quotes, or drops the line when the mark
// is its first non-blank character. With '#', the line "EchoArea C#.X /m # note" keeps C#.X and
// loses "# note". The result is a view into the line given.
std::string_view strip_comment(std::string_view line, char mark) {
  size_t start = line.find_first_not_of(BLANKS);
  if (start == std::string_view::npos || line[start] == mark) return {};
  bool quoted = false;
  // Starting one past the first non-blank character keeps line[i - 1] within the line.
  for (size_t i = start + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == mark && is_blank(line[i - 1]) &&
               (i + 1 == line.size() || is_blank(line[i + 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Drops trailing blanks; true (and the backslash dropped) when the text
// then ends in a blank and a backslash.
bool continues(std::string& text) {
  while (!text.empty() && is_blank(text.back())) text.pop_back();
  if (text.size() < 2 || text.back() != '\\' || !is_blank(text[text.size() - 2])) return false;
  // The blank stays and separates the last word here from the first word of the next line.
  text.pop_back();
  return true;
}

// Returns the upper-case spelling whatever the case of the input, so "-b Squish" is stored as
// SQUISH.
std::optional<std::string> format_word(std::string_view type) {
  for (const char* format : {"MSG", "SQUISH", "JAM"})
    if (equal_ignoring_case(type, format)) return std::string(format);
  return std::nullopt;
}

// Expects the option in upper case. Listing an option here makes parse_options() step over the
// next word: in "-d -pass" the second word is a value and does not make the area passthru.
bool takes_value(const std::string& option) {
  static const std::set<std::string> with_value = {
      "-A", "-B", "-G", "-D", "-LR", "-LW", "-P", "-$M", "-DUPECHECK", "-DUPEHISTORY",
      "-SCAN", "-TOOOLD", "-TOONEW"};
  return with_value.count(option) != 0;
}

// What the options of a line say about the area; `format` as written.
struct AreaOptions {
  std::optional<std::string> format;
  std::optional<std::string> group;  // upper case
  bool pass = false;
};

// Values set in the upper layer win, but pass can only be switched on: a layer above cannot undo a
// -pass from the defaults.
void overlay(AreaOptions& base, const AreaOptions& top) {
  if (top.format) base.format = top.format;
  if (top.group) base.group = top.group;
  base.pass = base.pass || top.pass;
}

// Reads the options among `words` from `from` on; links and flags are
// passed over. False, with `error`, when an option lacks its value.
bool parse_options(const std::vector<std::string>& words, size_t from, AreaOptions& options,
                   std::string& error) {
  // An option holding '(' runs on to the word with ')', so in "-x(a -b c)" the inner -b is not
  // read as an option. If no ')' follows, the rest of the line is consumed.
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') continue;
    std::string option = to_upper(word);
    if (option == "-PASS") {
      options.pass = true;
    } else if (option.find('(') != std::string::npos) {
      while (words[i].find(')') == std::string::npos && i + 1 < words.size()) ++i;
    } else if (takes_value(option)) {
      if (i + 1 == words.size()) {
        error = "option " + word + " needs a value";
        return false;
      }
      const std::string& value = words[++i];
      // Kept unchecked because the callers treat an unknown format differently: defaults() leaves
      // it out, area() skips the area.
      if (option == "-B") options.format = value;
      if (option == "-G") options.group = to_upper(value);
    }
  }
  return true;
}

struct AreaKeyword {
  const char* word;
  ListedArea::Kind kind;
};

constexpr AreaKeyword AREA_KEYWORDS[] = {
    {"ECHOAREA", ListedArea::echo},       {"LOCALAREA", ListedArea::local},
    {"NETMAILAREA", ListedArea::netmail}, {"NETAREA", ListedArea::netmail},
    {"BADAREA", ListedArea::bad},         {"DUPEAREA", ListedArea::dupe},
};

// Expects upper case. The pointer leads into the constant table; null means the keyword is not an
// area keyword.
const AreaKeyword* area_keyword(const std::string& keyword) {
  for (const AreaKeyword& k : AREA_KEYWORDS)
    if (keyword == k.word) return &k;
  return nullptr;
}

// Filters before backticks and variables are looked at, so other keywords cause no reports and use
// up no expansion allowance. Keep it in step with keyword_line(), whose last branch takes whatever
// remains for AREAGROUPDEFAULTS.
bool is_read_here(const std::string& keyword) {
  static const std::set<std::string> keywords = {"INCLUDE",          "SET",       "COMMENTCHAR",
                                                 "SYSOP",            "AREAGROUP", "AREAGROUPDEFAULTS",
                                                 "ECHOAREADEFAULTS"};
  return keywords.count(keyword) != 0 || area_keyword(keyword) != nullptr;
}

// One IF ... ENDIF of a file.
struct Branch {
  // Remembered from the time of the IF, so an ELSE inside a skipped block cannot switch lines on.
  bool parent_active;  // the lines around the IF are read
  bool active;         // the lines of the current branch are read
  bool taken;          // some branch so far held
  bool seen_else;
  int line;            // of the IF
};

struct OpenFile {
  std::optional<FileIdentity> identity;
  std::string name;

  // Device and inode recognise one file under different names or links. Names are compared just
  // when neither side has an identity; if one side has it and the other not, they count as
  // different.
  bool same_as(const OpenFile& other) const {
    if (identity && other.identity)
      return identity->device == other.identity->device && identity->inode == other.identity->inode;
    return !identity && !other.identity && name == other.name;
  }
};

struct FileState {
  std::string name;
  FilePaths paths;
  std::vector<Branch> branches;

  // The innermost branch is enough, because a branch becomes active only when the lines around it
  // are active too.
  bool active() const { return branches.empty() || branches.back().active; }
};

struct AreaGroup {
  std::string name;  // upper case
  std::vector<std::string> patterns;
};

class FidoconfigReader {
 public:
  FidoconfigReader(const PathMap& map, const Environment& environment)
      : map_(map), environment_(environment) {
    // Built-in values a SET may replace. Since lookup() tries variables_ first, they also hide
    // environment variables of the same names.
    variables_["MODULE"] = "tavo";
    variables_["OS"] = "UNIX";
  }

  AreaListRead read(std::unique_ptr<LineReader> reader, const std::string& name) {
    if (reader) {
      result_.opened = true;
      read_file(std::move(reader), name);
    }
    return std::move(result_);
  }

 private:
  void read_file(std::unique_ptr<LineReader> reader, const std::string& name);
  bool next_statement(FileLines& lines, std::string& text, int& line);
  void statement(FileState& file, std::string_view text, int line);
  bool directive(FileState& file, const std::string& keyword, std::string_view rest, int line);
  bool condition(FileState& file, const std::string& keyword, std::string_view rest, int line);
  bool comparison(FileState& file, std::string_view text, int line);
  bool is_defined(std::string_view name) const;
  std::optional<std::string> lookup(std::string_view name) const;
  std::optional<std::string> expand(std::string_view text, std::vector<std::string>& undefined);
  void keyword_line(FileState& file, const std::string& keyword, const std::string& rest, int line);
  void include(FileState& file, std::string_view rest, int line);
  void set(FileState& file, std::string_view rest, int line);
  void comment_char(FileState& file, std::string_view rest, int line);
  void area_group(FileState& file, std::string_view rest, int line);
  std::optional<AreaOptions> defaults(FileState& file, const Words& words, size_t from, int line);
  void area(FileState& file, ListedArea::Kind kind, std::string_view rest, int line);
  AreaOptions effective_options(const std::string& tag, const AreaOptions& own) const;
  void report(const FileState& file, int line, std::string text) {
    result_.diagnostics.push_back({file.name, line, std::move(text)});
  }

  // This and environment_ are references, so the caller's objects must outlive the reader.
  const PathMap& map_;
  const Environment& environment_;
  AreaListRead result_;
  std::vector<OpenFile> open_files_;  // being read, outermost first
  std::vector<OpenFile> read_files_;  // every file read so far
  std::map<std::string, std::string> variables_;  // by upper-case name
  // Upper-case names already reported, so an unset variable used on many lines is reported once
  // per read.
  std::set<std::string> reported_undefined_;
  // Shared by all files of one read, so splitting text over includes does not gain more room.
  size_t expansion_left_ = MAX_EXPANSION_PER_READ;
  char comment_ = '#';
  AreaOptions echo_defaults_;
  std::vector<AreaGroup> groups_;
  std::map<std::string, AreaOptions> group_defaults_;
};

void FidoconfigReader::read_file(std::unique_ptr<LineReader> reader, const std::string& name) {
  // The identity is taken before the reader is moved into lines below. The entry made here is
  // removed at the end, while its copy in read_files_ stays, which is how include() tells a loop
  // from a repeated include.
  open_files_.push_back({reader->handle.identity(), name});
  read_files_.push_back(open_files_.back());
  FileState file{name, FilePaths(map_, name, result_.diagnostics), {}};
  FileLines lines(std::move(reader));
  std::string text;
  int line = 0;
  while (next_statement(lines, text, line)) statement(file, text, line);
  for (const Branch& branch : file.branches)
    report(file, branch.line, "this if has no endif before the end of the file");
  open_files_.pop_back();
}

// The next statement, comment removed and continued lines joined, and the
// number of its first line.
bool FidoconfigReader::next_statement(FileLines& lines, std::string& text, int& line) {
  std::string physical;
  if (!lines.next(physical)) return false;
  // Taken before continued lines are read, so diagnostics point to where the statement starts.
  line = lines.number();
  text = strip_comment(physical, comment_);
  while (continues(text) && lines.next(physical)) text += strip_comment(physical, comment_);
  return true;
}

void FidoconfigReader::statement(FileState& file, std::string_view text, int line) {
  std::string_view rest = text;
  std::string keyword = to_upper(take_word(rest, BLANKS));
  // Conditionals are followed even where lines are inactive; otherwise the ENDIF of a skipped
  // inner IF would close the outer one.
  if (keyword.empty() || directive(file, keyword, rest, line) || !file.active()) return;
  if (!is_read_here(keyword)) return;
  // Commands are not run, so the real text of the line is unknown and the line is dropped rather
  // than read with the backticks in it.
  if (has_command(rest)) {
    report(file, line, "command in backticks not run; line skipped");
    return;
  }
  std::vector<std::string> undefined;
  std::optional<std::string> expanded = expand(rest, undefined);
  for (const std::string& name : undefined)
    if (reported_undefined_.insert(to_upper(name)).second)
      report(file, line, "variable [" + name + "] is not set; read as empty");
  if (!expanded) {
    report(file, line, "too much text from variables; line skipped");
    return;
  }
  keyword_line(file, keyword, *expanded, line);
}

bool FidoconfigReader::directive(FileState& file, const std::string& keyword, std::string_view rest,
                                 int line) {
  if (keyword == "IF" || keyword == "IFDEF" || keyword == "IFNDEF") {
    bool parent = file.active();
    // The condition is evaluated only where the IF itself is read, so skipped blocks give no
    // reports and use no expansion allowance.
    bool holds = parent && condition(file, keyword, rest, line);
    file.branches.push_back({parent, holds, holds, false, line});
  } else if (keyword == "ELSEIF" || keyword == "ELSE" || keyword == "ENDIF") {
    std::string word = keyword == "ELSEIF" ? "elseif" : keyword == "ELSE" ? "else" : "endif";
    if (file.branches.empty()) {
      report(file, line, word + " without if; ignored");
      // True means the keyword was dealt with, so statement() stops here even for a misplaced one.
      return true;
    }
    Branch& branch = file.branches.back();
    if (keyword == "ENDIF") {
      file.branches.pop_back();
    } else if (branch.seen_else) {
      report(file, line, word + " after else; ignored");
    } else if (keyword == "ELSE") {
      // Reads when nothing before it held. For a false IF, a true ELSEIF and an ELSE, taken goes
      // false, true, true, so the ELSE lines are skipped.
      branch.active = branch.parent_active && !branch.taken;
      branch.taken = branch.seen_else = true;
    } else {
      // The order of the tests matters: once a branch has held, later conditions are not evaluated
      // and cannot report anything.
      branch.active = branch.parent_active && !branch.taken && condition(file, keyword, rest, line);
      branch.taken = branch.taken || branch.active;
    }
  } else {
    return false;
  }
  return true;
}

bool FidoconfigReader::condition(FileState& file, const std::string& keyword, std::string_view rest,
                                 int line) {
  if (has_command(rest)) {
    report(file, line, "command in backticks not run; condition taken as false");
    // Returned before negation is applied, so a condition that cannot be evaluated is false even
    // after NOT; the same holds when expansion fails below.
    return false;
  }
  std::string_view words = rest;
  bool negate = false;
  if (keyword != "IFDEF" && keyword != "IFNDEF") {
    // A copy is used for the look ahead, so the first word stays in place when it is not NOT.
    std::string_view after = words;
    if (to_upper(take_word(after, BLANKS)) == "NOT") {
      negate = true;
      words = after;
    }
  }
  // Collected because expand() asks for the list, but not reported: comparing an unset variable is
  // comparing an empty text.
  std::vector<std::string> undefined;
  std::optional<std::string> expanded = expand(words, undefined);
  if (!expanded) {
    report(file, line, "too much text from variables; condition taken as false");
    return false;
  }
  // The argument is expanded first: IFDEF FOO tests FOO, while IFDEF [X] tests the variable whose
  // name X holds.
  if (keyword == "IFDEF") return is_defined(trim(*expanded));
  if (keyword == "IFNDEF") return !is_defined(trim(*expanded));
  // Unequal to negate flips the result under NOT and leaves it alone otherwise.
  return comparison(file, *expanded, line) != negate;
}

bool FidoconfigReader::comparison(FileState& file, std::string_view text, int line) {
  bool quoted = false;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    std::string_view op = text.substr(i, 2);
    // The first operator outside quotes splits the text, so in "a==b" != c, with a==b quoted, the
    // split is at != and the quoted == is plain text.
    if (quoted || (op != "==" && op != "!=" && op != "=~" && op != "!~")) continue;
    std::string_view left = unquote(trim(text.substr(0, i)));
    std::string_view right = unquote(trim(text.substr(i + 2)));
    // For the '~' operators the right side is the pattern: R50.SYSOP =~ R50.* is true, the reverse
    // is not.
    bool same = op[1] == '~' ? wildcard_match(right, left) : equal_ignoring_case(left, right);
    // An operator starting with '=' wants a match and one starting with '!' wants none, so equal
    // sides give true for == and false for !=.
    return same == (op[0] == '=');
  }
  // Without an operator the text must be a yes or no word. IF [X] with X unset arrives here empty
  // and is false without a report.
  std::string value = to_upper(unquote(trim(text)));
  if (value == "1" || value == "YES" || value == "ON" || value == "TRUE") return true;
  if (!(value.empty() || value == "0" || value == "NO" || value == "OFF" || value == "FALSE"))
    report(file, line, "condition not understood: " + std::string(trim(text)) + "; taken as false");
  return false;
}

bool FidoconfigReader::is_defined(std::string_view name) const {
  if (!is_variable_name(name)) return false;
  // UNIX counts as defined although it has no value here, so IFDEF UNIX holds while [UNIX] in a
  // line can still be reported as not set.
  return lookup(name).has_value() || to_upper(name) == "UNIX";
}

// Variables of the configuration come first and ignore case; the environment is then asked for the
// name as written and after that in upper case. A variable set to an empty text is still found.
std::optional<std::string> FidoconfigReader::lookup(std::string_view name) const {
  std::string upper = to_upper(name);
  auto set = variables_.find(upper);
  if (set != variables_.end()) return set->second;
  if (auto value = environment_.get(std::string(name))) return value;
  return environment_.get(upper);
}

// `text` with every [name] replaced; nullopt when it grows beyond the
// bounds. A '[' that does not open a name (blanks, another '[', no ']') is
// kept as it is.
std::optional<std::string> FidoconfigReader::expand(std::string_view text,
                                                    std::vector<std::string>& undefined) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('[', i);
    if (open == std::string_view::npos) open = text.size();
    out.append(text.substr(i, open - i));
    if (open == text.size()) break;
    size_t close = text.find_first_of("[] \t", open + 1);
    // Only the '[' is copied and the scan goes on right behind it, so a name may still start
    // there: with OS at its first value, "[[OS]" becomes "[UNIX".
    if (close == std::string_view::npos || text[close] != ']' || close == open + 1) {
      out += '[';
      i = open + 1;
      continue;
    }
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (std::optional<std::string> value = lookup(name)) {
      // The value is appended without being scanned again, so brackets inside it stay as text and
      // a variable cannot expand itself endlessly.
      out += *value;
    } else {
      undefined.emplace_back(name);
    }
    // Tested after each name, so a line with many long variables stops soon after passing the
    // limit instead of being built in full.
    if (out.size() > MAX_EXPANDED_LINE) return std::nullopt;
    i = close + 1;
  }
  // Charges the net growth: 10 characters that become 30 cost 20, and text that shrinks costs
  // nothing. The test also keeps the unsigned subtraction from wrapping.
  size_t growth = out.size() > text.size() ? out.size() - text.size() : 0;
  if (out.size() > MAX_EXPANDED_LINE || growth > expansion_left_) return std::nullopt;
  // Reached only on success, so a refused line leaves the allowance as it was.
  expansion_left_ -= growth;
  return out;
}

void FidoconfigReader::keyword_line(FileState& file, const std::string& keyword, const std::string& rest,
                                    int line) {
  if (const AreaKeyword* k = area_keyword(keyword)) {
    area(file, k->kind, rest, line);
  } else if (keyword == "INCLUDE") {
    include(file, rest, line);
  } else if (keyword == "SET") {
    set(file, rest, line);
  } else if (keyword == "COMMENTCHAR") {
    comment_char(file, rest, line);
  } else if (keyword == "SYSOP") {
    std::string_view name = unquote(trim(rest));
    // A later SYSOP line replaces the name; one without a name keeps the earlier one.
    if (!name.empty()) result_.sysop = name;
  } else if (keyword == "AREAGROUP") {
    area_group(file, rest, line);
  } else if (keyword == "ECHOAREADEFAULTS") {
    Words words = split_words(rest);
    // An empty line or the single word OFF clears the defaults. A line that defaults() refuses
    // leaves the earlier ones in force.
    if (words.list.empty() || (words.list.size() == 1 && to_upper(words.list[0]) == "OFF")) {
      echo_defaults_ = {};
    } else if (std::optional<AreaOptions> options = defaults(file, words, 0, line)) {
      echo_defaults_ = *options;
    }
  } else {  // AREAGROUPDEFAULTS
    Words words = split_words(rest);
    if (words.list.empty()) {
      report(file, line, "AreaGroupDefaults without a group; ignored");
    } else if (std::optional<AreaOptions> options = defaults(file, words, 1, line)) {
      // Replaces all earlier defaults of the group; options given on a former line are not merged
      // in.
      group_defaults_[to_upper(words.list[0])] = *options;
    }
  }
}

void FidoconfigReader::include(FileState& file, std::string_view rest, int line) {
  Words words = split_words(rest);
  if (words.list.empty()) {
    report(file, line, "include without a file name; ignored");
    return;
  }
  std::string path = file.paths.file(words.list[0], line);
  // The list includes the outermost file, so its own includes see a size of 1. Sixteen levels
  // below it are read and a seventeenth is refused.
  if (open_files_.size() > MAX_INCLUDE_DEPTH) {
    report(file, line, "includes nested too deeply; " + path + " not read");
    return;
  }
  std::unique_ptr<LineReader> reader = open_line_reader(path);
  if (!reader) {
    report(file, line, "cannot open include file " + path + "; skipped");
    return;
  }
  // The file has to be open before it can be compared, since its identity comes from the handle.
  OpenFile opened{reader->handle.identity(), path};
  auto same = [&](const OpenFile& other) { return opened.same_as(other); };
  // Must precede the test against read_files_: a file being read is in both lists, and a loop
  // would otherwise be reported as a mere repeat.
  if (std::any_of(open_files_.begin(), open_files_.end(), same)) {
    report(file, line, "include of " + path + ", a file already being read (a loop); skipped");
  } else if (std::any_of(read_files_.begin(), read_files_.end(), same)) {
    report(file, line, "include of " + path + ", a file already read; skipped");
  } else {
    // Recurses with the same reader, so variables, defaults, groups and the comment character set
    // in the included file stay in force after it.
    read_file(std::move(reader), path);
  }
}

void FidoconfigReader::set(FileState& file, std::string_view rest, int line) {
  size_t equals = rest.find('=');
  std::string_view name = trim(rest.substr(0, equals));
  // Without '=' the value is empty, yet the name is set, so IFDEF holds for it. Just the first '='
  // splits; later ones belong to the value.
  std::string_view value = equals == std::string_view::npos ? "" : unquote(trim(rest.substr(equals + 1)));
  if (!is_variable_name(name)) {
    report(file, line, "set without a variable name; ignored");
  } else if (value.size() > MAX_VARIABLE_VALUE) {
    report(file, line, "value of " + std::string(name) + " too long; ignored");
  } else {
    // The line was expanded before it came here, so the value is fixed now: with X at b, SET
    // X=[X]a stores ba, and changing a variable later does not alter values built from it.
    variables_[to_upper(name)] = value;
  }
}

void FidoconfigReader::comment_char(FileState& file, std::string_view rest, int line) {
  Words words = split_words(rest);
  if (words.list.size() == 1 && words.list[0].size() == 1) {
    // Acts from the next statement on, since this one has already lost its comment.
    comment_ = words.list[0][0];
  } else {
    report(file, line, "commentChar needs one character; ignored");
  }
}

void FidoconfigReader::area_group(FileState& file, std::string_view rest, int line) {
  Words words = split_words(rest);
  if (words.list.size() < 2) {
    report(file, line, "AreaGroup needs a group and a pattern; ignored");
    return;
  }
  std::string name = to_upper(words.list[0]);
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const AreaGroup& g) { return g.name == name; });
  // Lines for the same group add patterns to one entry, which keeps the place of its first line.
  // That place matters, because effective_options() takes the first group that matches.
  if (group == groups_.end()) group = groups_.insert(groups_.end(), AreaGroup{name, {}});
  group->patterns.insert(group->patterns.end(), words.list.begin() + 1, words.list.end());
}

// The options of a defaults line; nullopt (reported) when they cannot be
// read. An unknown -b is reported and left out.
std::optional<AreaOptions> FidoconfigReader::defaults(FileState& file, const Words& words, size_t from,
                                                      int line) {
  AreaOptions options;
  // Preset for the unterminated case, in which parse_options() is not called to supply a message.
  std::string error = "unterminated quote";
  if (words.unterminated || !parse_options(words.list, from, options, error)) {
    report(file, line, error + "; defaults line ignored");
    return std::nullopt;
  }
  if (options.format && !format_word(*options.format)) {
    report(file, line, "unknown message base type -b " + *options.format + "; left out of the defaults");
    // The other options survive: "-b FOO -pass" still yields defaults with pass set.
    options.format.reset();
  }
  return options;
}

// Layers the options from weak to strong: echo defaults, group defaults, the area's own. With -b
// Jam in the first and -b Squish in the second, an area without -b gets Squish and one with -b Msg
// keeps Msg.
AreaOptions FidoconfigReader::effective_options(const std::string& tag, const AreaOptions& own) const {
  AreaOptions options = echo_defaults_;
  // The area's own group wins, then the one from the echo defaults; patterns are tried against the
  // tag only when neither names a group.
  std::optional<std::string> group = own.group ? own.group : echo_defaults_.group;
  for (auto g = groups_.begin(); !group && g != groups_.end(); ++g)
    for (const std::string& pattern : g->patterns)
      if (!group && wildcard_match(pattern, tag)) group = g->name;
  if (group) {
    auto found = group_defaults_.find(*group);
    if (found != group_defaults_.end()) overlay(options, found->second);
  }
  overlay(options, own);
  return options;
}

void FidoconfigReader::area(FileState& file, ListedArea::Kind kind, std::string_view rest, int line) {
  Words words = split_words(rest);
  if (words.unterminated) {
    report(file, line, "unterminated quote in an area line; area skipped");
    return;
  }
  // A '-' at the start of either word means an option stands where the tag or path should be, as
  // in "EchoArea X -pass".
  if (words.list.size() < 2 || words.list[0].empty() || words.list[1].empty() ||
      words.list[0][0] == '-' || words.list[1][0] == '-') {
    report(file, line, "area line without a tag and a path; skipped");
    return;
  }
  AreaOptions own;
  std::string error;
  // Starts at 2, behind the tag and the path.
  if (!parse_options(words.list, 2, own, error)) {
    report(file, line, error + "; area skipped");
    return;
  }
  ListedArea listed;
  listed.tag = to_upper(words.list[0]);
  listed.kind = kind;
  listed.file = file.name;
  listed.line = line;
  bool echo_like = kind == ListedArea::echo || kind == ListedArea::local;
  // Bad, dupe and netmail areas use their own options alone; the echo and group defaults do not
  // reach them.
  AreaOptions options = echo_like ? effective_options(listed.tag, own) : own;
  bool passthrough = equal_ignoring_case(words.list[1], "Passthrough");
  // The area is passthru by the word in place of the path or by -pass, which may come from the
  // defaults. Its format is then left unset and an unknown -b goes unreported.
  listed.passthru = passthrough || options.pass;
  if (!listed.passthru) {
    std::optional<std::string> format =
        options.format ? format_word(*options.format) : std::optional<std::string>("MSG");
    if (!format) {
      // The bad value comes from the area line itself, because defaults() has already removed
      // unknown formats from the other layers.
      report(file, line, "unknown message base type -b " + *options.format + "; area skipped");
      return;
    }
    listed.format = *format;
  }
  // An area made passthru by -pass still gets its path; the word Passthrough is no path and leaves
  // it unset.
  if (!passthrough) listed.path = file.paths.base(words.list[1], line);
  result_.areas.push_back(std::move(listed));
}

}  // namespace

AreaListRead read_fidoconfig(const std::string& path, const PathMap& map, const Environment& environment) {
  // If the file cannot be opened the reader is null, and read() returns a result not marked as
  // opened, with no diagnostic of its own; the caller has to look at that mark.
  return FidoconfigReader(map, environment).read(open_line_reader(path), path);
}

AreaListRead read_fidoconfig_text(std::string text, const std::string& name, const PathMap& map,
                                  const Environment& environment) {
  return FidoconfigReader(map, environment).read(open_line_reader_bytes(std::move(text)), name);
}

std::string default_fidoconfig_path(const Environment& environment) {
  std::optional<std::string> named = environment.get("FIDOCONFIG");
  // As with an unset variable, an empty FIDOCONFIG leads to the fixed path.
  return named && !named->empty() ? *named : "/etc/fido/config";
}

}  // namespace tavo
