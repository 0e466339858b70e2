// PATHMAP: prefix matching at component boundaries and the rewrite.
#include "config/path_map.h"

#include <algorithm>

namespace tavo {

namespace {

// Rewrites path prefixes by a table that PathMap::add fills and PathMap::map searches. map tests
// each entry with prefix_applies, which compares through fold, and join_mapped builds the result.
// Both helpers call back() on the entry's texts, so they rely on add refusing empty ones.
bool is_separator(char c) { return c == '/' || c == '\\'; }

char fold(char c) {
  if (c == '\\') return '/';
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool prefix_applies(std::string_view path, std::string_view from) {
  if (path.size() < from.size()) return false;
  for (size_t i = 0; i < from.size(); ++i)
    if (fold(path[i]) != fold(from[i])) return false;
  // The length test must come before path[from.size()], which would read past the end when the two
  // are equally long.
  return is_separator(from.back()) || path.size() == from.size() ||
         is_separator(path[from.size()]);
}

// `to` and `rest` with one '/' between them where both have text.
std::string join_mapped(const std::string& to, std::string_view rest) {
  while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
  std::string joined = to;
  if (!rest.empty() && !is_separator(joined.back())) joined += '/';
  joined += rest;
  return joined;
}

}  // namespace

bool PathMap::add(std::string from, std::string to) {
  if (from.empty() || to.empty()) return false;
  mappings_.push_back({std::move(from), std::move(to)});
  return true;
}

std::string PathMap::map(std::string_view path) const {
  const PathMapping* best = nullptr;
  // The strict > keeps the earlier of two equally long prefixes.
  for (const PathMapping& m : mappings_)
    if (prefix_applies(path, m.from) && (!best || m.from.size() > best->from.size())) best = &m;
  if (!best) return std::string(path);
  // With C:\FIDO mapped to /fido, c:\fido\ECHO\X leaves \ECHO\X, joins to /fido/ECHO\X and ends as
  // /fido/ECHO/X.
  std::string mapped = join_mapped(best->to, path.substr(best->from.size()));
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  return mapped;
}

bool looks_like_dos_path(std::string_view path) {
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive || path.find('\\') != std::string_view::npos;
}

}  // namespace tavo
