// A whole directory tree as it stands: every entry's name, kind, bytes (of
// a file) or target (of a symbolic link), mode and modification time, to
// tell that a run changed nothing in it, not even by writing the bytes a
// file already held.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavo::test {

struct TreeEntry {
  char kind = '?';       // 'f' file, 'd' directory, 'l' symbolic link, 'o' other
  std::string contents;  // a file's bytes, a link's target
  uint32_t mode = 0;
  int64_t modified_ns = 0;
  bool operator==(const TreeEntry&) const = default;
};

// Entries by their path below `root` ("" is `root` itself), links not followed.
using TreeSnapshot = std::map<std::string, TreeEntry>;
TreeSnapshot snapshot_tree(const std::string& root);

// What differs between two snapshots, one line per entry ("" when nothing).
std::string tree_differences(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace tavo::test
