// The run's cache of directory listings (see directory_cache.h).
#include "platform/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace tavo {

namespace {

// Reads directories from the system and keeps their listings in memory, so that repeated name
// lookups need no further read. A lookup turns the path into a key and asks the kept listings; on
// a miss the directory is read once, each entry going to the caller and into a new listing
// together. A kept listing is not compared with the disk again, so changes must be reported
// through the note_ methods, or the directory visited as fresh. Listings share one byte limit, and
// the least recently used go first. The run's shared cache keeps nothing until a DirectoryCacheRun
// raises its limit from 0.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up must be identical. The plain
// comparison first spares the folding where the bytes already agree.
bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// FNV-1a of the name with letter case ignored: names equal but for case hash alike.
uint32_t folded_hash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(fold(c))) * 16777619u;
  return hash;
}

ListedType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return ListedType::regular;
  if (S_ISDIR(mode)) return ListedType::directory;
  if (S_ISLNK(mode)) return ListedType::symlink;
  return ListedType::other;
}

// The type the directory read gives, or one lstat's where it gives none.
ListedType listed_type(int directory, const struct dirent64* entry) {
  switch (entry->d_type) {
    case DT_REG: return ListedType::regular;
    case DT_DIR: return ListedType::directory;
    case DT_LNK: return ListedType::symlink;
    case DT_UNKNOWN: break;
    default: return ListedType::other;
  }
  struct stat info {};
  // Looks the name up relative to the open directory and does not follow a link, so a symlink is
  // reported as one, as with DT_LNK. An entry that vanished since the read counts as other.
  if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return ListedType::other;
  return type_of_mode(info.st_mode);
}

// Closes the directory on every way out of read_entries, also when the visitor throws.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of directory entries one read asks for.
constexpr size_t READ_BUFFER = 64 * 1024;

// Calls visit(name, type) for each entry of `directory` but "." and "..",
// reading the entries straight from the directory (getdents64).
bool read_entries(const std::string& directory, const std::function<void(std::string_view, ListedType)>& visit) {
  const Descriptor dir{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return false;
  const std::unique_ptr<char[]> buffer(new char[READ_BUFFER]);  // what a read places is read
  for (;;) {
    const ssize_t got = ::getdents64(dir.fd, buffer.get(), READ_BUFFER);
    if (got < 0 && errno == EINTR) continue;
    // Entries of earlier rounds have been visited by now, so a caller that gets false may hold
    // part of a listing.
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
      // Records differ in length, so the step comes from the record itself, and it is taken before
      // the continue below, which would otherwise loop on "." forever.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The name points into the buffer that the next read overwrites; a visitor that wants to
      // keep it must copy it.
      visit(name, listed_type(dir.fd, entry));
    }
  }
}

// The directory part of `path` (its key) and the last component.
std::string_view split_last(std::string_view path, std::string& directory) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    directory = ".";
    return path;
  }
  // A slash at 0 is the root and has to stay in the key: "/x" gives "/" and "x", while "/a/b/"
  // gives "/a" and "b".
  directory = directory_key(path.substr(0, slash == 0 ? 1 : slash));
  return path.substr(slash + 1);
}

}  // namespace

// ---- DirectoryListing ----

void DirectoryListing::append(std::string_view name, ListedType type) {
  // The entry is made before the name is added, so names_.size() is the offset where the name will
  // start. The hash stays 0 until searchable() fills it in, and duplicates are not looked for, as
  // the names come from one directory read.
  entries_.push_back(Entry{static_cast<uint32_t>(names_.size()), 0, static_cast<uint16_t>(name.size()), type, false});
  names_.append(name);
}

void DirectoryListing::finish() {
  names_.shrink_to_fit();
  entries_.shrink_to_fit();
}

// Tells whether the entries can be searched by hash. The first lookup gets false and goes through
// them in order; the second one pays for hashing and sorting, which later lookups then use.
bool DirectoryListing::searchable() {
  if (sorted_) return true;
  if (!looked_up_) {
    looked_up_ = true;  // one look through them all costs less than the sort
    return false;
  }
  if (removed_ != 0) compact();
  for (Entry& entry : entries_) entry.hash = folded_hash(name_of(entry));
  // The stable sort leaves names that differ only in case, and so share a hash, in the order they
  // were listed.
  std::stable_sort(entries_.begin(), entries_.end(), by_hash);
  sorted_ = true;
  sorted_end_ = entries_.size();
  return true;
}

template <typename Visit>
void DirectoryListing::for_each_candidate(std::string_view name, Visit visit) {
  // Without hashes every live entry is a candidate, and with them a different name may share the
  // hash, so visitors must compare the name themselves. A visitor returns false to stop.
  if (!searchable()) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].removed && !visit(i)) return;
    }
    return;
  }
  const uint32_t hash = folded_hash(name);
  const auto sorted_end = entries_.begin() + static_cast<long>(sorted_end_);
  // Finds the first sorted entry with this hash; the loop then runs through its equals. Removed
  // entries keep their hash and place, so the order holds, and they are only skipped.
  const auto begin = std::lower_bound(entries_.begin(), sorted_end, Entry{0, hash, 0, {}, false}, by_hash);
  for (auto at = begin; at != sorted_end && at->hash == hash; ++at) {
    if (!at->removed && !visit(static_cast<size_t>(at - entries_.begin()))) return;
  }
  // Entries added since the last sort or merge lie behind sorted_end_ in no order, so each of them
  // is checked.
  for (size_t i = sorted_end_; i < entries_.size(); ++i) {
    if (!entries_[i].removed && entries_[i].hash == hash && !visit(i)) return;
  }
}

size_t DirectoryListing::find_exact(std::string_view name) {
  size_t found = entries_.size();
  for_each_candidate(name, [&](size_t i) {
    if (name_of(entries_[i]) != name) return true;
    found = i;
    return false;
  });
  return found;
}

void DirectoryListing::add(std::string_view name, ListedType type) {
  // The comparison is exact, so "A" and "a" are listed side by side, while a name already listed
  // keeps its entry and its type.
  if (find_exact(name) != entries_.size()) return;
  entries_.push_back(
      Entry{static_cast<uint32_t>(names_.size()), folded_hash(name), static_cast<uint16_t>(name.size()), type, false});
  names_.append(name);
  // Names added stay behind the sorted ones, looked through one by one,
  // until there are enough of them to merge in.
  if (sorted_ && entries_.size() - sorted_end_ > UNSORTED_LIMIT) {
    // Sorting the short tail and merging it in costs less than sorting the whole listing again.
    const auto sorted_end = entries_.begin() + static_cast<long>(sorted_end_);
    std::stable_sort(sorted_end, entries_.end(), by_hash);
    std::inplace_merge(entries_.begin(), sorted_end, entries_.end(), by_hash);
    sorted_end_ = entries_.size();
  }
}

bool DirectoryListing::remove(std::string_view name) {
  const size_t at = find_exact(name);
  if (at == entries_.size()) return false;
  // Only marks the entry: erasing it would shift all behind it and move the sorted boundary.
  entries_[at].removed = true;
  ++removed_;
  unused_ += entries_[at].length;
  // Removed entries and their names are let go once they are half the listing.
  if (removed_ > UNSORTED_LIMIT && removed_ * 2 > entries_.size()) compact();
  return true;
}

// Rebuilds the names without the removed ones and moves the live entries down in place. Their
// order stays, so the sorted part remains sorted and only its end has to be counted anew. Indexes
// taken before are void afterwards.
void DirectoryListing::compact() {
  std::string names;
  names.reserve(names_.size() - unused_);
  size_t kept = 0, kept_sorted = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry entry = entries_[i];
    if (entry.removed) continue;
    if (i < sorted_end_) ++kept_sorted;
    const uint32_t offset = static_cast<uint32_t>(names.size());
    // name_of needs the old offset, which points into the old names_, so the new one is stored
    // only after the copy.
    names.append(name_of(entry));
    entry.offset = offset;
    entries_[kept++] = entry;
  }
  entries_.resize(kept);
  names_ = std::move(names);
  sorted_end_ = kept_sorted;
  removed_ = 0;
  unused_ = 0;
}

bool DirectoryListing::type_of(std::string_view name, ListedType& type) {
  const size_t at = find_exact(name);
  if (at == entries_.size()) return false;
  type = entries_[at].type;
  return true;
}

void DirectoryListing::for_each_match(std::string_view name,
                                      const std::function<void(std::string_view, ListedType)>& visit) {
  for_each_candidate(name, [&](size_t i) {
    // Always goes on, because several names that differ only in case may be in one directory.
    if (equal_folded(name_of(entries_[i]), name)) visit(name_of(entries_[i]), entries_[i].type);
    return true;
  });
}

// Does not count as a lookup and sorts nothing. The order is that of the directory read until a
// lookup has sorted the entries by hash.
void DirectoryListing::for_each(const std::function<void(std::string_view, ListedType)>& visit) const {
  for (const Entry& entry : entries_) {
    if (!entry.removed) visit(name_of(entry), entry.type);
  }
}

size_t DirectoryListing::bytes() const {
  // Counts capacity, not size, since the limit is on memory held.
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
  // The read hands over every entry, so the name is filtered here; the whole listing is kept for
  // the next lookup, if it fits.
  return read(key, [&](std::string_view listed, ListedType type) {
    if (equal_folded(listed, name)) take(listed, type);
  });
}

bool DirectoryCache::visit(const std::string& directory, bool fresh,
                           const std::function<void(std::string_view, ListedType)>& visit) {
  const std::string key = directory_key(directory);
  if (fresh) {
    // Dropped before reading, since keep() does not look for an older listing under the same key.
    // If the read then fails, nothing stale is left.
    drop(key);
  } else if (Kept* kept = find(key)) {
    // The visitor must not report changes to this directory through the note_ methods: they alter
    // the entries being walked.
    kept->listing.for_each(visit);
    return true;
  }
  return read(key, visit);
}

bool DirectoryCache::read(const std::string& key, const std::function<void(std::string_view, ListedType)>& visit) {
  ++reads_;
  DirectoryListing listing;
  bool keeping = true;
  const bool read = read_entries(key, [&](std::string_view name, ListedType type) {
    visit(name, type);
    if (!keeping) return;
    listing.append(name, type);
    // Stops building a listing that could not be kept anyway and frees it at once; the caller
    // still gets the remaining entries.
    if (listing.bytes() + key.size() > limit_) {
      keeping = false;
      listing = DirectoryListing();
    }
  });
  // A listing cut short by a read error is not kept, as names missing from it would look absent.
  if (read && keeping) {
    listing.finish();
    keep(key, std::move(listing));
  }
  return read;
}

std::vector<DirectoryCache::Kept>::iterator DirectoryCache::oldest() {
  return std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
}

// Marks the listing as just used. The pointer holds only until a listing is kept or dropped. last_
// is a mere hint, checked for range and key before use.
DirectoryCache::Kept* DirectoryCache::find(const std::string& key) {
  // Lookups mostly come one after another in one directory.
  if (last_ < kept_.size() && kept_[last_].key == key) {
    kept_[last_].used = ++clock_;
    return &kept_[last_];
  }
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].key == key) {
      kept_[i].used = ++clock_;
      last_ = i;
      return &kept_[i];
    }
  }
  return nullptr;
}

void DirectoryCache::keep(const std::string& key, DirectoryListing listing) {
  const size_t needed = listing.bytes() + key.size();
  while (!kept_.empty() && bytes_ + needed > limit_) drop(oldest()->key);
  // Catches an empty directory under a limit of 0: read() had no entry at which to test the size.
  if (bytes_ + needed > limit_) return;
  kept_.push_back(Kept{key, std::move(listing), ++clock_});
  bytes_ += needed;
}

void DirectoryCache::drop(const std::string& key) {
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->key != key) continue;
    bytes_ -= at->listing.bytes() + at->key.size();
    // The key may be a reference into this very entry, as with oldest()->key, so it must not be
    // read after the erase.
    kept_.erase(at);
    last_ = kept_.size();
    return;
  }
}

DirectoryCache::Kept* DirectoryCache::kept_of(const std::string& path, std::string& name) {
  std::string directory;
  name = std::string(split_last(path, directory));
  return find(directory);
}

template <typename Change>
void DirectoryCache::change(Kept& kept, Change change) {
  // Measured before and after, because a change can grow the storage or compact it. The listing
  // may be dropped at the end, so callers must not use `kept` afterwards.
  const size_t before = kept.listing.bytes();
  change(kept.listing);
  bytes_ = bytes_ - before + kept.listing.bytes();
  // A listing that grew past the limit pushes the others out, or goes itself.
  while (!kept_.empty() && bytes_ > limit_) drop(oldest()->key);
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
      // The type is fetched before the removal takes the entry away. It stays regular when the
      // directory of `from` is not kept.
      listing.type_of(name, type);
      listing.remove(name);
    });
  }
  note_made(to, type);
}

void DirectoryCache::clear() {
  kept_.clear();
  bytes_ = 0;
  last_ = 0;
}

// Unlike find(), leaves the order of use as it is.
bool DirectoryCache::holds(const std::string& directory) const {
  const std::string key = directory_key(directory);
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.key == key; });
}

void DirectoryCache::set_limit(size_t limit) {
  limit_ = limit;
  while (!kept_.empty() && bytes_ > limit_) drop(oldest()->key);
}

DirectoryCache& run_directory_cache() {
  // With a limit of 0 each lookup reads the directory anew.
  static DirectoryCache cache(0);
  return cache;
}

DirectoryCacheRun::DirectoryCacheRun() { run_directory_cache().set_limit(DIRECTORY_CACHE_LIMIT); }

// Ends caching for the whole program, so a second DirectoryCacheRun nested in another would switch
// it off early.
DirectoryCacheRun::~DirectoryCacheRun() {
  run_directory_cache().set_limit(0);
  run_directory_cache().clear();
}

// Gives different spellings of a path one key: "./a//b/" becomes "a/b", and "" becomes ".". The
// key is also the path that gets opened, so ".." stays as written, and a relative path is not
// matched with its absolute form.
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
