// The run's cache of directory listings (see directory_cache.h).
#include "platform/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace tavo {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// <0, 0 or >0 as `a` sorts before, with or after `b`, letter case ignored.
int compare_folded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

ListedType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return ListedType::regular;
  if (S_ISDIR(mode)) return ListedType::directory;
  if (S_ISLNK(mode)) return ListedType::symlink;
  return ListedType::other;
}

// The type the directory read gives, or one lstat's where it gives none.
ListedType listed_type(DIR* dir, const struct dirent* entry) {
  switch (entry->d_type) {
    case DT_REG: return ListedType::regular;
    case DT_DIR: return ListedType::directory;
    case DT_LNK: return ListedType::symlink;
    case DT_UNKNOWN: break;
    default: return ListedType::other;
  }
  struct stat info {};
  if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return ListedType::other;
  return type_of_mode(info.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Calls visit(name, type) for each entry of `directory` but "." and "..".
bool read_entries(const std::string& directory, const std::function<void(std::string_view, ListedType)>& visit) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return false;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(name, listed_type(dir.get(), entry));
  }
  return true;
}

// The directory part of `path` (its key) and the last component.
std::string_view split_last(std::string_view path, std::string& directory) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    directory = ".";
    return path;
  }
  directory = directory_key(path.substr(0, slash == 0 ? 1 : slash));
  return path.substr(slash + 1);
}

}  // namespace

// ---- DirectoryListing ----

void DirectoryListing::append(std::string_view name, ListedType type) {
  entries_.push_back(Entry{static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(name.size()), type});
  names_.append(name);
}

void DirectoryListing::finish() {
  std::stable_sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return compare_folded(name_of(a), name_of(b)) < 0;
  });
  names_.shrink_to_fit();
  entries_.shrink_to_fit();
}

std::vector<DirectoryListing::Entry>::const_iterator DirectoryListing::lower(std::string_view name) const {
  return std::lower_bound(entries_.begin(), entries_.end(), name, [this](const Entry& entry, std::string_view key) {
    return compare_folded(name_of(entry), key) < 0;
  });
}

std::vector<DirectoryListing::Entry>::const_iterator DirectoryListing::upper(std::string_view name) const {
  return std::upper_bound(entries_.begin(), entries_.end(), name, [this](std::string_view key, const Entry& entry) {
    return compare_folded(key, name_of(entry)) < 0;
  });
}

void DirectoryListing::add(std::string_view name, ListedType type) {
  for (auto at = lower(name), end = upper(name); at != end; ++at) {
    if (name_of(*at) == name) return;
  }
  const size_t at = static_cast<size_t>(upper(name) - entries_.begin());
  entries_.insert(entries_.begin() + static_cast<long>(at),
                  Entry{static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(name.size()), type});
  names_.append(name);
}

bool DirectoryListing::remove(std::string_view name) {
  for (auto at = lower(name), end = upper(name); at != end; ++at) {
    if (name_of(*at) != name) continue;
    unused_ += at->length;
    entries_.erase(at);
    // The names of removed entries are let go once they are half the block.
    if (unused_ > 4096 && unused_ * 2 > names_.size()) compact();
    return true;
  }
  return false;
}

void DirectoryListing::compact() {
  std::string names;
  names.reserve(names_.size() - unused_);
  for (Entry& entry : entries_) {
    const uint32_t offset = static_cast<uint32_t>(names.size());
    names.append(name_of(entry));
    entry.offset = offset;
  }
  names_ = std::move(names);
  unused_ = 0;
}

bool DirectoryListing::type_of(std::string_view name, ListedType& type) const {
  for (auto at = lower(name), end = upper(name); at != end; ++at) {
    if (name_of(*at) == name) {
      type = at->type;
      return true;
    }
  }
  return false;
}

void DirectoryListing::for_each_match(std::string_view name,
                                      const std::function<void(std::string_view, ListedType)>& visit) const {
  for (auto at = lower(name), end = upper(name); at != end; ++at) visit(name_of(*at), at->type);
}

void DirectoryListing::for_each(const std::function<void(std::string_view, ListedType)>& visit) const {
  for (const Entry& entry : entries_) visit(name_of(entry), entry.type);
}

size_t DirectoryListing::bytes() const {
  return sizeof(*this) + names_.capacity() + entries_.capacity() * sizeof(Entry);
}

// ---- DirectoryCache ----

bool DirectoryCache::matches(const std::string& directory, std::string_view name, std::vector<std::string>& found) {
  found.clear();
  const auto take = [&](std::string_view listed, ListedType) { found.emplace_back(listed); };
  const std::string key = directory_key(directory);
  if (Kept* kept = find(key)) {
    kept->listing.for_each_match(name, take);
    return true;
  }
  return read(key, [&](std::string_view listed, ListedType type) {
    if (compare_folded(listed, name) == 0) take(listed, type);
  });
}

bool DirectoryCache::visit(const std::string& directory, bool fresh,
                           const std::function<void(std::string_view, ListedType)>& visit) {
  const std::string key = directory_key(directory);
  if (Kept* kept = fresh ? nullptr : find(key)) {
    kept->listing.for_each(visit);
    return true;
  }
  return read(key, visit);
}

bool DirectoryCache::read(const std::string& key, const std::function<void(std::string_view, ListedType)>& visit) {
  drop(key);
  ++reads_;
  DirectoryListing listing;
  bool keeping = true;
  const bool read = read_entries(key, [&](std::string_view name, ListedType type) {
    visit(name, type);
    if (!keeping) return;
    listing.append(name, type);
    if (listing.bytes() + key.size() > limit_) {
      keeping = false;
      listing = DirectoryListing();
    }
  });
  if (read && keeping) {
    listing.finish();
    keep(key, std::move(listing));
  }
  return read;
}

std::vector<DirectoryCache::Kept>::iterator DirectoryCache::oldest() {
  return std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
}

DirectoryCache::Kept* DirectoryCache::find(const std::string& key) {
  for (Kept& kept : kept_) {
    if (kept.key == key) {
      kept.used = ++clock_;
      return &kept;
    }
  }
  return nullptr;
}

void DirectoryCache::keep(const std::string& key, DirectoryListing listing) {
  const size_t needed = listing.bytes() + key.size();
  while (!kept_.empty() && bytes_ + needed > limit_) drop(oldest()->key);
  if (bytes_ + needed > limit_) return;
  kept_.push_back(Kept{key, std::move(listing), ++clock_});
  bytes_ += needed;
}

void DirectoryCache::drop(const std::string& key) {
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->key != key) continue;
    bytes_ -= at->listing.bytes() + at->key.size();
    kept_.erase(at);
    return;
  }
}

DirectoryCache::Kept* DirectoryCache::kept_of(const std::string& path, std::string& name) {
  std::string directory;
  name = std::string(split_last(path, directory));
  for (Kept& kept : kept_) {
    if (kept.key == directory) return &kept;
  }
  return nullptr;
}

template <typename Change>
void DirectoryCache::change(Kept& kept, Change change) {
  const size_t before = kept.listing.bytes();
  change(kept.listing);
  bytes_ = bytes_ - before + kept.listing.bytes();
}

void DirectoryCache::note_made(const std::string& path, ListedType type) {
  std::string name;
  if (Kept* kept = kept_of(path, name)) change(*kept, [&](DirectoryListing& listing) { listing.add(name, type); });
}

void DirectoryCache::note_removed(const std::string& path) {
  std::string name;
  if (Kept* kept = kept_of(path, name)) change(*kept, [&](DirectoryListing& listing) { listing.remove(name); });
}

void DirectoryCache::note_renamed(const std::string& from, const std::string& to) {
  std::string name;
  ListedType type = ListedType::regular;
  if (Kept* kept = kept_of(from, name)) {
    change(*kept, [&](DirectoryListing& listing) {
      listing.type_of(name, type);
      listing.remove(name);
    });
  }
  note_made(to, type);
}

void DirectoryCache::clear() {
  kept_.clear();
  bytes_ = 0;
}

bool DirectoryCache::holds(const std::string& directory) const {
  const std::string key = directory_key(directory);
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.key == key; });
}

void DirectoryCache::set_limit(size_t limit) {
  limit_ = limit;
  while (!kept_.empty() && bytes_ > limit_) drop(oldest()->key);
}

DirectoryCache& run_directory_cache() {
  static DirectoryCache cache(0);
  return cache;
}

DirectoryCacheRun::DirectoryCacheRun() { run_directory_cache().set_limit(DIRECTORY_CACHE_LIMIT); }

DirectoryCacheRun::~DirectoryCacheRun() {
  run_directory_cache().set_limit(0);
  run_directory_cache().clear();
}

std::string directory_key(std::string_view path) {
  std::string key = !path.empty() && path.front() == '/' ? "/" : "";
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (!key.empty() && key.back() != '/') key += '/';
    key += component;
  }
  return key.empty() ? "." : key;
}

}  // namespace tavo
