// Writing and reading the benchmark tree manifest (format in manifest.h).
#include "bench/manifest.h"

#include <sstream>

namespace tavo::bench {

std::string format_manifest(const Manifest& manifest) {
  std::ostringstream out;
  out << "# benchmark tree: areas, names and personal area\n";
  for (const auto& name : manifest.names) out << "name " << name << '\n';
  out << "personal " << (manifest.personal_squish ? "squish " : "msg ") << manifest.personal_path
      << '\n';
  out << "messages " << manifest.messages << '\n';
  out << "personal-messages " << manifest.personal_messages << '\n';
  for (const auto& area : manifest.areas) {
    out << (area.squish ? "squish " : "msg ") << area.tag << ' ' << area.path << '\n';
  }
  return out.str();
}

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
    std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::istringstream words(rest);
    std::string first, second;
    words >> first >> second;
    bool ok = true;
    if (key == "name") {
      manifest.names.push_back(rest);
    } else if (key == "personal") {
      ok = (first == "msg" || first == "squish") && !second.empty();
      manifest.personal_squish = first == "squish";
      manifest.personal_path = second;
    } else if (key == "msg" || key == "squish") {
      ok = !first.empty() && !second.empty();
      manifest.areas.push_back(ManifestArea{key == "squish", first, second});
    } else if (key == "messages") {
      ok = !first.empty();
      if (ok) manifest.messages = std::stoull(first);
    } else if (key == "personal-messages") {
      ok = !first.empty();
      if (ok) manifest.personal_messages = std::stoull(first);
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
