// PATHMAP: rewriting the DOS and OS/2 paths of area lists carried over to
// Linux, and telling the paths that still look like DOS paths.
//
// A mapping `from` -> `to` applies to a path that begins with `from` at a
// path component boundary: letter case is ignored, '\' and '/' count as the
// same character, and the character after `from` in the path is a
// separator, or the path ends there, or `from` itself ends in a separator
// (C:\FIDO maps C:\FIDO\ECHO and C:\FIDO, not C:\FIDONET). Of the mappings
// that apply, the longest `from` wins (the first given, among equals). The
// prefix is replaced by `to` with exactly one '/' between it and the rest,
// and every backslash of the result becomes '/'. A path no mapping applies
// to comes back as it was, backslashes and all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct PathMapping {
  std::string from;
  std::string to;
};

class PathMap {
 public:
  // False (and nothing added) when `from` or `to` is empty.
  bool add(std::string from, std::string to);
  std::string map(std::string_view path) const;
  const std::vector<PathMapping>& mappings() const { return mappings_; }

 private:
  std::vector<PathMapping> mappings_;
};

// A drive letter and colon at the start, or a backslash anywhere.
bool looks_like_dos_path(std::string_view path);

}  // namespace tavo
