// The listings of directories that the case-insensitive name lookups read,
// kept for the run, so that each directory is read once however many names
// are looked up in it.
//
// A name the program forms or is given is found regardless of letter case
// when nothing has the exact name (see resolve_case). Every lookup tries
// the name as formed first, on disk (a stat or an open): a file another
// program makes while we run is found at once whenever it has that name.
// Only where nothing has it is the directory's listing asked, and that
// listing is read once per run and kept here. So a file another program
// makes under another spelling after its directory was listed is found by
// the next run; a file another program deletes is still named here, and
// the open of that name then fails as for a missing file.
//
// The changes the program makes itself go into the listing kept of their
// directory at once: files made by File::open, names given by rename_file
// and rename_no_replace, directories made by make_directory, files deleted
// by remove_file. A caller that must see what other programs did asks for
// a fresh listing (the *.MSG store when it locks an area or numbers a new
// message), which takes the place of the one kept.
//
// Memory is bounded: the listings kept take at most the cache's limit
// together (DIRECTORY_CACHE_LIMIT for the run's cache), the one used
// longest ago giving way first; a directory too large for the limit alone
// is not kept, and each lookup in it reads it again, holding no more than
// the names that match.
//
// A directory is known by its path as the program spells it, with "./",
// repeated and trailing separators taken away: the same directory reached
// by two spellings is listed once for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

// What a listing says an entry is, from the type the directory read gives
// (asked for with one lstat where the file system gives none). A symbolic
// link is a link, whatever it leads to.
enum class ListedType : uint8_t { regular, directory, symlink, other };

// The entries of one directory in one block of memory. The first lookup
// goes through them in the order they were listed; before a second one
// they are sorted by a hash of their names with ASCII letter case ignored
// (names that differ only in case staying in the order they were listed),
// so that each lookup after that is a binary search. A listing read for
// one lookup, or for none, is never sorted. Names added later wait behind
// the sorted ones, looked through one by one, until UNSORTED_LIMIT of
// them are merged in; a removed name is marked, and the marked ones go
// when they are half the listing: a change costs the same however large
// the directory.
class DirectoryListing {
 public:
  static constexpr size_t UNSORTED_LIMIT = 64;

  // While reading: `name` as the directory gave it, in its order.
  void append(std::string_view name, ListedType type);
  // Once read: lets the room the reading held in reserve go.
  void finish();

  // A name that came after the listing was read (behind the names equal
  // to it). A name the listing has already keeps its entry as it is.
  void add(std::string_view name, ListedType type);
  // Takes out the entry named exactly `name`; false when there is none.
  bool remove(std::string_view name);

  // The type of the entry named exactly `name`; false when there is none.
  bool type_of(std::string_view name, ListedType& type);
  // Calls visit(name, type) for the entries whose names equal `name`
  // with ASCII letter case ignored, in the order they were listed.
  void for_each_match(std::string_view name, const std::function<void(std::string_view, ListedType)>& visit);
  // Calls visit(name, type) for every entry, in no particular order.
  void for_each(const std::function<void(std::string_view, ListedType)>& visit) const;

  size_t size() const { return entries_.size() - removed_; }
  // The memory the listing holds, in bytes.
  size_t bytes() const;

 private:
  struct Entry {
    uint32_t offset;  // of the name in names_
    uint32_t hash;    // of the name with letter case ignored, once sorted or added
    uint16_t length;
    ListedType type;
    bool removed;
  };
  static bool by_hash(const Entry& a, const Entry& b) { return a.hash < b.hash; }
  std::string_view name_of(const Entry& entry) const { return {names_.data() + entry.offset, entry.length}; }
  // True when a lookup may search the sorted entries (sorting them for the
  // second lookup); false for the first, which goes through them as listed.
  bool searchable();
  // Calls visit(index) for each entry not removed that may be named
  // `name` with letter case ignored (every one, for a lookup through them
  // as listed; else those with its hash), in the order they were listed,
  // until visit returns false.
  template <typename Visit>
  void for_each_candidate(std::string_view name, Visit visit);
  // The entry named exactly `name`, or entries_.size().
  size_t find_exact(std::string_view name);
  // Lets the removed entries and their names go.
  void compact();

  std::string names_;            // every name, one after the other
  std::vector<Entry> entries_;   // as listed; or sorted up to sorted_end_, then as added
  bool sorted_ = false;
  bool looked_up_ = false;       // a lookup went through the entries as listed
  size_t sorted_end_ = 0;
  size_t removed_ = 0;           // entries marked removed
  size_t unused_ = 0;            // bytes of names_ that belong to them
};

// The cache itself; the run has one (run_directory_cache), tests make their own.
class DirectoryCache {
 public:
  explicit DirectoryCache(size_t limit) : limit_(limit) {}

  // The names in `directory` equal to `name` with ASCII letter case
  // ignored go into `found`, in the order they were listed. False when
  // the directory cannot be read.
  bool matches(const std::string& directory, std::string_view name, std::vector<std::string>& found);
  // Calls visit(name, type) for every entry of `directory`: from the
  // listing kept or, with `fresh` or where none is kept, from the
  // directory read now (and kept when it fits). False when the directory
  // cannot be read.
  bool visit(const std::string& directory, bool fresh,
             const std::function<void(std::string_view, ListedType)>& visit);

  // The program made `path` (a file, or a directory with `type`), renamed
  // `from` to `to`, or deleted `path`: the listing kept of its directory
  // follows. Nothing happens where no listing is kept.
  void note_made(const std::string& path, ListedType type);
  void note_renamed(const std::string& from, const std::string& to);
  void note_removed(const std::string& path);

  // Lets every listing go.
  void clear();
  // The bytes the listings may take from now on; listings go, the one used
  // longest ago first, until those left fit.
  void set_limit(size_t limit);
  // Whether a listing of `directory` is kept, the listings kept, the
  // memory they hold, and the directory reads made so far.
  bool holds(const std::string& directory) const;
  size_t listings() const { return kept_.size(); }
  size_t bytes() const { return bytes_; }
  size_t reads() const { return reads_; }

 private:
  struct Kept {
    std::string key;
    DirectoryListing listing;
    uint64_t used = 0;  // when it was last asked for
  };
  Kept* find(const std::string& key);
  std::vector<Kept>::iterator oldest();
  // The listing kept of the directory `path` is in; `name` becomes its last component.
  Kept* kept_of(const std::string& path, std::string& name);
  // Makes `change` to a listing kept, counting the memory it takes after.
  template <typename Change>
  void change(Kept& kept, Change change);
  // Reads the directory `key` (of which no listing is kept), calling visit
  // for each entry, and keeps the listing when it fits the limit. False
  // when it cannot be read.
  bool read(const std::string& key, const std::function<void(std::string_view, ListedType)>& visit);
  void keep(const std::string& key, DirectoryListing listing);
  void drop(const std::string& key);

  size_t limit_;
  size_t bytes_ = 0;
  size_t reads_ = 0;
  uint64_t clock_ = 0;
  size_t last_ = 0;  // the listing asked for last, when kept_ holds it
  std::vector<Kept> kept_;
};

// The bytes the run's listings may take together: about 150,000 names.
constexpr size_t DIRECTORY_CACHE_LIMIT = 4 * 1024 * 1024;

// The run's cache, which resolve_case and the stores use and which the
// platform's own file operations keep up to date. It keeps listings only
// while a DirectoryCacheRun lives (the run of the program); outside one,
// every lookup reads its directory again and nothing is kept.
DirectoryCache& run_directory_cache();

// Marks the run: from its making to its end the run's cache keeps what it
// reads (up to DIRECTORY_CACHE_LIMIT); at its end every listing goes.
class DirectoryCacheRun {
 public:
  DirectoryCacheRun();
  ~DirectoryCacheRun();
  DirectoryCacheRun(const DirectoryCacheRun&) = delete;
  DirectoryCacheRun& operator=(const DirectoryCacheRun&) = delete;
};

// The directory `path` is known by in the cache ("." for the current one).
std::string directory_key(std::string_view path);

}  // namespace tavo
