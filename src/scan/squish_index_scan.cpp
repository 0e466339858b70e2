// Scanning a Squish area by its index.
//
// The index is found under the store's own spelling "<base>.sqi" and the
// lastread file as "<base>.SQL" (or "<base>.sql"); either is looked up with
// the letter case ignored when the exact name does not exist, so the scan
// and the store always read the same files. Each name is tried with one
// stat, and the directory is read only when no usual spelling exists.
#include "scan/squish_index_scan.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "report/status.h"
#include "msgbase/lastread_file.h"
#include "scan/scan_text.h"
#include "squish/squish_area.h"

namespace tavo {

namespace {

// Opens "<base>.sqi"; `path` becomes the name it has on disk. Only a plain
// file is opened: a named pipe would keep the open waiting.
IndexLoad open_index(const std::string& base_path, File& file, std::string& path) {
  // A name that is missing to stat is still opened, so that a name that
  // cannot be looked at (a symbolic link loop) is reported, not taken as
  // an area without messages.
  EntryType type = find_entry(base_path + ".sqi", "", path);
  if (type == EntryType::directory || type == EntryType::other) return IndexLoad::failed;
  file = File::open(path, OpenMode::read);
  if (!file.is_open()) return file.error() == ENOENT ? IndexLoad::empty : IndexLoad::failed;
  return IndexLoad::loaded;
}

// The first 4 bytes of "<base>.SQL" (also found as "<base>.sql", the other
// usual spelling); 0 when there are not 4 or it is not a plain file.
uint32_t read_lastread_uid(const std::string& base_path) {
  uint32_t uid = 0;
  if (settings.scan_from != SCAN_FROM_ALL) read_lastread_value(base_path + ".SQL", base_path + ".sql", 4, uid);
  return uid;
}

// Index files up to this length (5461 messages) are read with one read,
// without asking for the length first.
constexpr size_t INDEX_FIRST_READ = 64 * 1024;

// Reads the open index whole into image.entries. The first read takes up
// to INDEX_FIRST_READ bytes; only a file that fills it is asked for its
// length, checked against INDEX_BYTE_LIMIT before the rest is read.
IndexLoad read_index_bytes(File& file, IndexImage& image) {
  MemoryBlock first = alloc_or_fail(INDEX_FIRST_READ);
  const long n = file.read_once_at(0, first.get(), INDEX_FIRST_READ);
  if (n < 0) return IndexLoad::failed;
  if (n == 0) return IndexLoad::empty;
  if (static_cast<size_t>(n) < INDEX_FIRST_READ) {
    image.entries = std::move(first);
    image.byte_length = static_cast<uint32_t>(n);
    return IndexLoad::loaded;
  }
  const int64_t length = file.size();
  if (length < n) return IndexLoad::failed;
  if (static_cast<uint64_t>(length) > INDEX_BYTE_LIMIT) return IndexLoad::too_large;
  image.entries = alloc_or_fail(static_cast<size_t>(length));
  std::memcpy(image.entries.get(), first.get(), static_cast<size_t>(n));
  first.reset();
  const size_t rest = static_cast<size_t>(length - n);
  if (file.read_at(static_cast<uint64_t>(n), image.entries.get() + n, rest) != static_cast<long>(rest)) {
    image.entries.reset();
    return IndexLoad::failed;
  }
  image.byte_length = static_cast<uint32_t>(length);
  return IndexLoad::loaded;
}

IndexLoad read_index(File& file, const std::string& base_path, IndexImage& image) {
  IndexLoad read = read_index_bytes(file, image);
  file.close();
  if (read == IndexLoad::loaded) image.lastread_uid = read_lastread_uid(base_path);
  return read;
}

uint32_t entry_uid(const IndexImage& image, size_t i) {
  return get_u32(image.entries.get() + i * INDEX_ENTRY_SIZE + index_offset::uid);
}

uint32_t entry_hash(const IndexImage& image, size_t i) {
  return get_u32(image.entries.get() + i * INDEX_ENTRY_SIZE + index_offset::name_hash);
}

}  // namespace

IndexLoad load_squish_index(const std::string& base_path, IndexImage& image) {
  image = IndexImage{};
  File file;
  std::string path;
  IndexLoad opened = open_index(base_path, file, path);
  return opened == IndexLoad::loaded ? read_index(file, base_path, image) : opened;
}

IndexScan scan_index_entries(const IndexImage& image) {
  IndexScan scan;
  const size_t count = image.byte_length / INDEX_ENTRY_SIZE;
  size_t i = 0;
  // Pass over what has been read.
  while (i < count && entry_uid(image, i) != 0 && entry_uid(image, i) <= image.lastread_uid) ++i;
  if (i == count) {
    scan.nothing_new = true;
    return scan;
  }
  // The scan proper ends at a zero UID or at one that does not rise.
  uint32_t running_uid = image.lastread_uid;
  for (; i < count && entry_uid(image, i) > running_uid; ++i) {
    running_uid = entry_uid(image, i);
    ++scan.scanned;
    for (const NameEntry& name : settings.names) {
      if (name.hash == entry_hash(image, i)) scan.found.push_back(running_uid);
    }
  }
  return scan;
}

namespace {

// Loads the index of the area. A base whose last change was cut off (a
// crash of ours) is opened first: the open repairs it, so the index read
// is the repaired one.
IndexLoad load_settled_index(const AreaEntry& entry, IndexImage& image) {
  File file;
  std::string path;
  IndexLoad opened = open_index(entry.path, file, path);
  if (opened == IndexLoad::loaded && squish_change_pending(path)) {
    file.close();
    if (AreaHandle* area = open_area(entry.path, AREA_OPEN_EXISTING, static_cast<uint16_t>(entry.type))) {
      area->ops.close_area(area);
    }
    opened = open_index(entry.path, file, path);
  }
  return opened == IndexLoad::loaded ? read_index(file, entry.path, image) : opened;
}

}  // namespace

void scan_squish_index(const AreaEntry& entry) {
  IndexImage image;
  switch (load_settled_index(entry, image)) {
    case IndexLoad::failed:
      show_activity(format_text("Error opening %s!", entry.path.c_str()));
      return;
    case IndexLoad::empty:
      show_scan_status("Empty area..", false);
      return;
    case IndexLoad::too_large:
      show_activity("Error in index!");
      return;
    case IndexLoad::loaded:
      break;
  }
  if (image.byte_length % INDEX_ENTRY_SIZE != 0) {
    show_activity("Error in index!");
    return;
  }
  IndexScan scan = scan_index_entries(image);
  image.entries.reset();
  if (scan.nothing_new) {
    show_scan_status("No new messages..", false);
    return;
  }
  show_scan_status(format_text("Scanned %ld index entries.", scan.scanned), false);
  if (scan.found.empty()) return;
  AreaHandle* area = open_area(entry.path, AREA_OPEN_EXISTING, static_cast<uint16_t>(entry.type));
  if (area == nullptr) {
    show_activity(format_text("Error opening %s! (MSGBASE returned NULL-handle)", entry.path.c_str()));
    return;
  }
  transfer_personal(area, scan.found, entry);
  if (area->ops.close_area(area) == -1) {
    show_activity(format_text("Error closing Area %s!", entry.tag.c_str()));
  }
}

}  // namespace tavo
