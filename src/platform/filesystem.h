// Directory and path services: existence tests, directory listing,
// creation and deletion, and the case-insensitive name lookup.
//
// Sysops bring their configuration and bases over from systems where file
// names ignore letter case (TAVO.CFG may be tavo.cfg, AREA.SQD may be
// area.sqd). resolve_case() finds such a file: where a path component does
// not exist under its exact name, the directory's listing is searched for
// an entry whose name differs only in ASCII letter case. The listings come
// from the run's cache (directory_cache.h), which the operations here that
// make, rename and delete files keep up to date.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace tavo {

enum class EntryType { missing, regular, directory, other };

struct DirectoryEntry {
  std::string name;
  EntryType type = EntryType::other;  // of what the name leads to, links followed
  uint64_t size = 0;
  bool symlink = false;               // the name itself is a symbolic link
};

EntryType entry_type(const std::string& path);
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// Every entry of `directory` but "." and "..", with type and size (one
// stat per entry; the stores read their directories through the cache
// instead); nullopt when the directory cannot be read.
std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory);

// Creates one directory (mode 0755 less umask). True when it exists afterwards.
// This, remove_file and the renames enter their change into the run's
// listing of the directory (directory_cache.h).
bool make_directory(const std::string& path);
// Deletes a file. False (errno set) when it could not be deleted.
bool remove_file(const std::string& path);
bool rename_file(const std::string& from, const std::string& to);
// Gives the file `from` the name `to` only while nothing has that name
// (renameat2 with RENAME_NOREPLACE; where the file system cannot do that,
// a hard link and the removal of `from`). False (errno set, EEXIST when
// `to` is taken) when it could not; `from` then still names the file.
bool rename_no_replace(const std::string& from, const std::string& to);
// Writes the directory's entries through to the disk, so that a name
// given to a file (a rename, a link) survives a power cut.
bool flush_directory(const std::string& directory);
// Device, inode and length of what `path` names (links followed).
std::optional<FileIdentity> path_identity(const std::string& path);
// The same of the name itself: a symbolic link is not followed, so it
// never has the identity of an open regular file.
std::optional<FileIdentity> link_identity(const std::string& path);

// `path` itself when it exists or nothing closer is found; otherwise the
// path with each missing component replaced by a name that differs only
// in ASCII letter case. The path is looked at on disk first (one stat);
// only where nothing has that name is the directory's listing asked, from
// the run's cache (directory_cache.h): each directory is read once per
// run. Where several names fit, the one spelled as asked wins, then the
// usual spellings (extension in lower, then upper case, whole name in
// lower, then upper case), then the first listed.
std::string resolve_case(const std::string& path);

// resolve_case for a `path` already seen not to exist: no stat of it again.
std::string resolve_missing_case(const std::string& path);

// Opens `path` with open(name) or, where nothing has that name, the name in
// another letter case resolve_missing_case finds. `found` becomes the name
// opened (`path` when there is no other). One open when `path` exists.
template <typename Open>
File open_any_case(const std::string& path, std::string& found, Open open) {
  found = path;
  File file = open(path);
  if (file.is_open() || file.error() != ENOENT) return file;
  std::string other = resolve_missing_case(path);
  if (other == path) return file;
  found = std::move(other);
  return open(found);
}

// The type of the entry named `exact` or, where nothing has that name, of
// the entry resolve_case finds. `found` becomes the name whose type is
// returned, or `exact` when there is none. One stat when `exact` exists.
EntryType find_entry(const std::string& exact, std::string& found);

// "dir" + "/" + "name", with no doubled separator.
std::string join_path(const std::string& directory, const std::string& name);
// The directory part of a path including its trailing '/', or "" for a bare name.
std::string directory_part(const std::string& path);

bool equal_nocase(const std::string& a, const std::string& b);

}  // namespace tavo
