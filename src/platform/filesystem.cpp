// POSIX implementation of the directory and path services.
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/directory_cache.h"

namespace tavo {

namespace {

EntryType type_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return EntryType::regular;
  if (S_ISDIR(info.st_mode)) return EntryType::directory;
  return EntryType::other;
}

FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<uint64_t>(info.st_size)};
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The usual other spellings of a file name: its extension in lower and in
// upper case, then the whole name in lower and in upper case.
std::vector<std::string> common_spellings(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::vector<std::string> spellings;
  auto add = [&](std::string spelling) {
    if (spelling != name && std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
      spellings.push_back(std::move(spelling));
    }
  };
  auto recased = [&](size_t from, char (*change)(char)) {
    std::string spelling = name;
    for (size_t i = from; i < spelling.size(); ++i) spelling[i] = change(spelling[i]);
    return spelling;
  };
  if (dot != std::string::npos && dot > 0) {
    add(recased(dot, lower_ascii));
    add(recased(dot, upper_ascii));
  }
  add(recased(0, lower_ascii));
  add(recased(0, upper_ascii));
  return spellings;
}

// Of `listed`, the names in a directory equal to `name` with letter case
// ignored (in the order they were listed): `name` itself, else the first
// of its usual spellings there, else the first listed.
std::optional<std::string> preferred_spelling(const std::string& name, const std::vector<std::string>& listed) {
  if (listed.empty()) return std::nullopt;
  if (listed.size() == 1) return listed.front();
  std::vector<std::string> wanted = common_spellings(name);
  wanted.insert(wanted.begin(), name);
  for (const std::string& spelling : wanted) {
    if (std::find(listed.begin(), listed.end(), spelling) != listed.end()) return spelling;
  }
  return listed.front();
}

// The name in `directory` ("" for the current one) equal to `name` with
// letter case ignored, from the run's listing of it. `readable` tells
// whether the directory could be listed.
std::optional<std::string> find_listed(const std::string& directory, const std::string& name, bool& readable) {
  std::vector<std::string> listed;
  readable = run_directory_cache().matches(directory.empty() ? "." : directory, name, listed);
  return preferred_spelling(name, listed);
}

// `path`, which does not exist as written, with each component that does
// not exist replaced by a name its directory's listing has in another
// letter case; `path` itself when a component has no such name.
std::string resolve_missing(const std::string& path) {
  // Mostly only the last component is spelled otherwise: its directory as
  // given is looked in first.
  const std::string given_directory = directory_part(path);
  if (given_directory.size() < path.size()) {
    bool readable = false;
    std::optional<std::string> match = find_listed(given_directory, path.substr(given_directory.size()), readable);
    if (readable) return match ? given_directory + *match : path;
  }
  // The directory as given cannot be listed: walk the components, keep
  // each that exists and look the others up.
  std::string resolved;
  size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::string candidate = resolved.empty() ? component : join_path(resolved, component);
      const bool last = end == path.size() || path.find_first_not_of('/', end) == std::string::npos;
      if ((last && candidate == path) || !path_exists(candidate)) {
        bool readable = false;
        std::optional<std::string> match = find_listed(resolved, component, readable);
        if (!match) return path;
        candidate = resolved.empty() ? *match : join_path(resolved, *match);
      }
      resolved = candidate;
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace

bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

EntryType entry_type(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return EntryType::missing;
  return type_of(info);
}

bool path_exists(const std::string& path) { return entry_type(path) != EntryType::missing; }
bool is_directory(const std::string& path) { return entry_type(path) == EntryType::directory; }
bool is_regular_file(const std::string& path) { return entry_type(path) == EntryType::regular; }

std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory) {
  DirPtr dir(::opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) return std::nullopt;
  int dir_fd = ::dirfd(dir.get());
  std::vector<DirectoryEntry> entries;
  while (struct dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry item;
    item.name = std::move(name);
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, 0) == 0) {
      item.type = type_of(info);
      item.size = static_cast<uint64_t>(info.st_size);
    } else {
      item.type = EntryType::missing;  // vanished between readdir and stat, or a dangling link
    }
    struct stat own {};
    item.symlink = entry->d_type == DT_LNK ||
                   (entry->d_type == DT_UNKNOWN && ::fstatat(dir_fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(own.st_mode));
    entries.push_back(std::move(item));
  }
  return entries;
}

bool make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    run_directory_cache().note_made(path, ListedType::directory);
    return true;
  }
  return errno == EEXIST && is_directory(path);
}

bool remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return false;
  run_directory_cache().note_removed(path);
  return true;
}

bool rename_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  run_directory_cache().note_renamed(from, to);
  return true;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
  }
  run_directory_cache().note_renamed(from, to);
  return true;
}

bool flush_directory(const std::string& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

std::optional<FileIdentity> path_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<FileIdentity> link_identity(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

EntryType find_entry(const std::string& exact, std::string& found) {
  found = exact;
  if (exact.empty()) return EntryType::missing;
  const EntryType type = entry_type(exact);
  if (type != EntryType::missing) return type;
  found = resolve_missing(exact);
  return found == exact ? EntryType::missing : entry_type(found);
}

std::string resolve_case(const std::string& path) {
  if (path.empty() || path_exists(path)) return path;
  return resolve_missing(path);
}

std::string resolve_missing_case(const std::string& path) { return path.empty() ? path : resolve_missing(path); }

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string directory_part(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

}  // namespace tavo
