/*
 * Records the entries of a directory tree, keyed by their path below the root, and compares two
 * such records into a text that lists the differences.
 */
#include "support/tree_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tavo::test {

namespace {

TreeEntry entry_of(const std::string& path) {
  TreeEntry entry;
  struct stat st {};
  // An entry that cannot be examined keeps kind '?' and zero fields.
  if (::lstat(path.c_str(), &st) != 0) return entry;
  entry.mode = st.st_mode;
  entry.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) {
    entry.kind = 'f';
    entry.contents = read_file(path);
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = 'd';
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = 'l';
    entry.contents = std::filesystem::read_symlink(path).string();
  } else {
    entry.kind = 'o';
  }
  return entry;
}

}  // namespace

TreeSnapshot snapshot_tree(const std::string& root) {
  TreeSnapshot snapshot;
  snapshot[""] = entry_of(root);
  for (const auto& found : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = found.path().string();
    // The key keeps its leading slash: with root "/tmp/t", the path "/tmp/t/a" becomes "/a".
    snapshot[path.substr(root.size())] = entry_of(path);
  }
  return snapshot;
}

// The first pass finds entries gone or changed, the second those only in `after`. Each pass runs
// in name order, because the map is sorted.
std::string tree_differences(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string differences;
  for (const auto& [name, entry] : before) {
    auto now = after.find(name);
    if (now == after.end()) {
      differences += "gone: " + name + "\n";
    } else if (!(now->second == entry)) {
      // Without the suffix, only the kind, mode or modification time differs.
      differences += "changed: " + name + (now->second.contents != entry.contents ? " (contents)\n" : "\n");
    }
  }
  for (const auto& [name, entry] : after) {
    if (before.find(name) == before.end()) differences += "new: " + name + "\n";
  }
  return differences;
}

}  // namespace tavo::test
