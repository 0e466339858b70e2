// Scanning a Squish area by its index.
//
// The index is found under the store's own spelling "<base>.sqi" and the
// lastread file as "<base>.SQL"; either is looked up with the letter case
// ignored when the exact name does not exist, so the scan and the store
// always read the same files.
#include "scan/squish_index_scan.h"

#include <cerrno>

#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "run/status.h"
#include "scan/message_scan.h"
#include "scan/scan_text.h"
#include "squish/squish_area.h"

namespace tavo {

namespace {

uint32_t read_lastread_uid(const std::string& base_path) {
  if (settings.scan_from == SCAN_FROM_ALL) return 0;
  uint32_t uid = 0;
  read_lastread_file(base_path + ".SQL", uid);
  return uid;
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
  std::string path = resolve_case(base_path + ".sqi");
  // Only a plain file is opened: a named pipe would keep the open waiting.
  EntryType type = entry_type(path);
  if (type == EntryType::directory || type == EntryType::other) return IndexLoad::failed;
  File file = File::open(path, OpenMode::read);
  if (!file.is_open()) return file.error() == ENOENT ? IndexLoad::empty : IndexLoad::failed;
  int64_t length = file.size();
  if (length < 0) return IndexLoad::failed;
  if (length == 0) return IndexLoad::empty;
  if (static_cast<uint64_t>(length) > INDEX_BYTE_LIMIT) return IndexLoad::too_large;
  image.entries = alloc_or_fail(static_cast<size_t>(length));
  if (file.read_at(0, image.entries.get(), static_cast<size_t>(length)) != length) {
    image.entries.reset();
    return IndexLoad::failed;
  }
  image.byte_length = static_cast<uint32_t>(length);
  file.close();
  image.lastread_uid = read_lastread_uid(base_path);
  return IndexLoad::loaded;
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

// A base whose last change was cut off (a crash of ours) is opened first:
// the open repairs it, so the index read next is the repaired one.
void settle_interrupted_change(const AreaEntry& entry) {
  if (!squish_change_pending(entry.path)) return;
  if (AreaHandle* area = open_area(entry.path, AREA_OPEN_EXISTING, static_cast<uint16_t>(entry.type))) {
    area->ops.close_area(area);
  }
}

}  // namespace

void scan_squish_index(const AreaEntry& entry) {
  settle_interrupted_change(entry);
  IndexImage image;
  switch (load_squish_index(entry.path, image)) {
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
