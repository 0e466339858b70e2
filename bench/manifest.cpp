// Writing and reading the benchmark tree manifest (format in manifest.h).
#include "bench/manifest.h"

#include <sstream>

namespace tavo::bench {

// Turns a Manifest into line-based text and back, each line led by a keyword that says how to read
// the rest. The writer puts "-" for an empty lastread and the reader turns it back into an empty
// string, so both functions must change together. Reading accepts the keywords in any order, and
// stops at the first bad line with its number and text in the error.
std::string format_manifest(const Manifest& manifest) {
  std::ostringstream out;
  out << "# benchmark tree: areas, names and personal area\n";
  for (const auto& name : manifest.names) out << "name " << name << '\n';
  out << "personal " << manifest.personal_format << ' ' << manifest.personal_path << '\n';
  out << "messages " << manifest.messages << '\n';
  out << "personal-messages " << manifest.personal_messages << '\n';
  for (const auto& area : manifest.areas) {
    out << "area " << area.format << ' ' << area.tag << ' ' << area.path << ' '
        << (area.lastread.empty() ? "-" : area.lastread) << '\n';
  }
  return out.str();
}

namespace {

// One count: digits only.
bool read_count(const std::string& word, uint64_t& count) {
  // An empty word needs its own test, as the search finds no wrong character in it; the digit test
  // also keeps out "-5", which stoull would accept.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
  count = std::stoull(word);
  return true;
}

}  // namespace

std::optional<Manifest> parse_manifest(const std::string& text, std::string* error) {
  Manifest manifest;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    // Without a blank, npos + 1 would wrap to 0 and make the keyword its own value.
    std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::istringstream words(rest);
    std::string first, second, third, fourth;
    words >> first >> second >> third >> fourth;
    bool ok = true;
    if (key == "name") {
      manifest.names.push_back(rest);
    } else if (key == "personal") {
      ok = !first.empty() && !second.empty();
      manifest.personal_format = first;
      manifest.personal_path = second;
    } else if (key == "area") {
      // Words fill in order, so a fourth one proves the first three are there: "area msg TEST
      // test" fails, "area msg TEST test -" passes.
      ok = !fourth.empty();
      manifest.areas.push_back(ManifestArea{first, second, third, fourth == "-" ? "" : fourth});
    } else if (key == "messages") {
      ok = read_count(first, manifest.messages);
    } else if (key == "personal-messages") {
      ok = read_count(first, manifest.personal_messages);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": " + line;
      return std::nullopt;
    }
  }
  if (manifest.personal_path.empty()) {
    *error = "no personal area";
    return std::nullopt;
  }
  return manifest;
}

}  // namespace tavo::bench
