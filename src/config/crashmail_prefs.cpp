// The crashmail.prefs reader: words, area lines and UNCONFIRMED.
#include "config/crashmail_prefs.h"

#include <string_view>
#include <vector>

#include "config/text_words.h"

namespace tavo {

namespace {

// Turns the text of a crashmail.prefs into a list of areas, a sysop name and diagnostics.
// PrefsReader takes the lines one at a time: line() splits them into words, passes over keywords
// it does not act on and hands area lines to area(), which appends to the result. UNCONFIRMED
// works backwards, removing what the area line before it appended, so lines must be handled in
// file order. A reader serves one read, because read() moves its result out.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A quoted word, or a run of characters other than blanks. Inside quotes a
// backslash before a backslash or a quote stands for that character.
bool read_word(std::string_view text, size_t& i, std::string& word) {
  // A quote opens a quoted word only as the first character; in ab"c it is kept like any other.
  // The position must be on a character of the text, since it is read before any bounds test.
  if (text[i] != '"') {
    while (i < text.size() && !is_blank(text[i])) word += text[i++];
    return true;
  }
  for (++i; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      ++i;
      return true;
    }
    // Steps over the backslash, so an escaped quote does not close the word: "a\"b" gives a"b.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) c = text[++i];
    word += c;
  }
  return false;
}

Words split_words(std::string_view text) { return tavo::split_words(text, read_word); }

bool is_template(const std::string& tag) { return tag == "DEFAULT" || tag.starts_with("DEFAULT_"); }

class PrefsReader {
 public:
  PrefsReader(const PathMap& map, const std::string& name)
      : name_(name), paths_(map, name, result_.diagnostics) {}

  AreaListRead read(std::unique_ptr<LineReader> reader) {
    if (reader) {
      result_.opened = true;
      FileLines lines(std::move(reader));
      std::string text;
      while (lines.next(text)) line(text, lines.number());
    }
    return std::move(result_);
  }

 private:
  void line(std::string_view text, int number);
  void area(const std::string& keyword, const std::vector<std::string>& words, int number);
  void unconfirmed(int number);
  void report(int number, std::string text) { result_.diagnostics.push_back({name_, number, std::move(text)}); }

  std::string name_;
  // Must stay above paths_: members are built in declaration order, and the constructor hands
  // result_.diagnostics to paths_.
  AreaListRead result_;
  FilePaths paths_;
  bool last_area_listed_ = false;  // the area line before was listed last
  bool any_area_line_ = false;
};

void PrefsReader::line(std::string_view text, int number) {
  text = skip_leading(text, " \t");
  if (text.empty() || text.front() == ';') return;
  Words words = split_words(text);
  std::string keyword = to_upper(words.list[0]);
  bool area_line = keyword == "AREA" || keyword == "NETMAIL" || keyword == "LOCALAREA";
  // Comes before the quote check, so an unbalanced quote in a line with another keyword is not
  // reported.
  if (!area_line && keyword != "SYSOP" && keyword != "UNCONFIRMED") return;
  if (words.unterminated) {
    report(number, "unterminated quote; line skipped");
    if (area_line) last_area_listed_ = false;
  } else if (area_line) {
    area(keyword, words.list, number);
  } else if (keyword == "UNCONFIRMED") {
    unconfirmed(number);
  } else {
    std::string name;
    for (size_t i = 1; i < words.list.size(); ++i) name += (i > 1 ? " " : "") + words.list[i];
    if (!name.empty()) result_.sysop = name;
  }
}

void PrefsReader::area(const std::string& keyword, const std::vector<std::string>& words, int number) {
  any_area_line_ = true;
  // Cleared first and set again after the append, so any early return leaves it false and a
  // following UNCONFIRMED cannot remove an older area.
  last_area_listed_ = false;
  if (words.size() < 3 || words[1].empty()) {
    report(number, "area line without a tag and an address; skipped");
    return;
  }
  ListedArea listed;
  listed.tag = to_upper(words[1]);
  listed.file = name_;
  listed.line = number;
  if (keyword == "AREA" && is_template(listed.tag)) return;
  // Four words, as in AREA X 2:1/1 MSG, name a base but no path; a quoted empty path counts the
  // same.
  if (words.size() == 4 || (words.size() > 4 && words[4].empty())) {
    report(number, "message base " + words[3] + " without a path; area skipped");
    return;
  }
  if (words.size() == 3) {
    listed.passthru = true;
  } else {
    listed.format = to_upper(words[3]);
    if (listed.format != "MSG" && listed.format != "JAM") {
      report(number, "unknown message base format " + words[3] + "; area skipped");
      return;
    }
    listed.path = paths_.base(words[4], number);
  }
  if (keyword == "NETMAIL") listed.kind = ListedArea::netmail;
  if (keyword == "LOCALAREA") listed.kind = ListedArea::local;
  if (keyword == "AREA" && listed.tag == "BAD") listed.kind = ListedArea::bad;
  result_.areas.push_back(std::move(listed));
  last_area_listed_ = true;
}

void PrefsReader::unconfirmed(int number) {
  if (last_area_listed_) {
    // The flag is set right after an append, so the list is not empty here. Clearing it makes a
    // second UNCONFIRMED in a row do nothing.
    result_.areas.pop_back();
    last_area_listed_ = false;
  } else if (!any_area_line_) {
    report(number, "UNCONFIRMED before any area line; ignored");
  }
}

}  // namespace

AreaListRead read_crashmail_prefs(const std::string& path, const PathMap& map) {
  return PrefsReader(map, path).read(open_line_reader(path));
}

AreaListRead read_crashmail_prefs_text(std::string text, const std::string& name, const PathMap& map) {
  return PrefsReader(map, name).read(open_line_reader_bytes(std::move(text)));
}

std::string default_crashmail_prefs_path(const Environment& environment) {
  std::optional<std::string> named = environment.get("CMCONFIGFILE");
  // A variable that is set but empty counts as not set.
  return named && !named->empty() ? *named : "crashmail.prefs";
}

}  // namespace tavo
