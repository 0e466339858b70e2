// The Squish store's scan for personal mail (see squish_scan.h).
//
// The index is found under the store's own spelling "<base>.sqi" and the
// lastread file as "<base>.SQL"; either is looked up with the letter case
// ignored when the exact name does not exist ("<base>.sql", say), so the
// scan and the store always read the same files. Each name is tried with
// one open, and only where it does not exist is the run's listing of the
// directory asked (directory_cache.h).
#include "squish/squish_scan.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "msgbase/lastread_file.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "squish/name_hash.h"
#include "squish/squish_area.h"

namespace tavo {

IndexWalk::IndexWalk(uint32_t lastread_uid, std::vector<uint32_t> name_hashes)
    : name_hashes_(std::move(name_hashes)) {
  scan_.lastread_uid = lastread_uid;
}

void IndexWalk::take(const uint8_t* entries, size_t count) {
  scan_.entries += count;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries + i * INDEX_ENTRY_SIZE;
    const uint32_t uid = get_u32(entry + index_offset::uid);
    if (passing_ && uid != 0 && uid <= scan_.lastread_uid) {
      if (uid <= previous_uid_) scan_.damaged = true;
      previous_uid_ = uid;
      highest_uid_ = std::max(highest_uid_, uid);
      continue;
    }
    passing_ = false;
    scan_entry(uid, get_u32(entry + index_offset::name_hash));
  }
}

void IndexWalk::scan_entry(uint32_t uid, uint32_t name_hash) {
  if (uid == 0) {
    zero_seen_ = true;
    return;
  }
  const bool rising = !zero_seen_ && uid > previous_uid_;
  if (!rising) scan_.damaged = true;
  previous_uid_ = uid;
  const bool repeated = uid <= highest_uid_ &&
                        std::find(scan_.found.begin(), scan_.found.end(), uid) != scan_.found.end();
  highest_uid_ = std::max(highest_uid_, uid);
  if (uid <= scan_.lastread_uid) return;
  ++scan_.scanned;
  if (repeated) return;
  for (uint32_t hash : name_hashes_) {
    if (hash == name_hash) scan_.found.push_back(uid);
  }
}

IndexScan IndexWalk::finish() {
  scan_.nothing_new = passing_;
  return std::move(scan_);
}

namespace {

// A scan that cannot open or read the index `path`: ERR_BAD_FILE, with
// what the system said about the open `file` (a file opened for the scan
// alone, so its error is the failure's own).
IndexLoad index_failed(const File& file, const std::string& path) {
  msg_fail(ERR_BAD_FILE, file.error(), path);
  return IndexLoad::failed;
}

// Opens "<base>.sqi"; `path` becomes the name it has on disk. A name that
// cannot be opened for another reason than its absence (a symbolic link
// loop) is reported, not taken as an area without messages. What is not a
// plain file fails its reads (the open is not followed by an fstat): a
// named pipe, a terminal or a directory at once, a device that reads
// without end where its length is asked for (0, less than the first
// window).
IndexLoad open_index(const std::string& base_path, File& file, std::string& path) {
  file = open_any_case(base_path + ".sqi", path,
                       [](const std::string& name) { return File::open(name, OpenMode::read); });
  if (!file.is_open()) return file.error() == ENOENT ? IndexLoad::empty : index_failed(file, path);
  return IndexLoad::loaded;
}

// The lastread UID the request scans from; 0 for the whole area.
uint32_t lastread_uid(const std::string& base_path, const PersonalScanRequest& request) {
  uint32_t uid = 0;
  if (request.from_lastread) squish_lastread(base_path, uid);
  return uid;
}

std::vector<uint32_t> name_hashes(const PersonalScanRequest& request) {
  std::vector<uint32_t> hashes;
  for (const std::string& name : request.names) hashes.push_back(squish_hash(name));
  return hashes;
}

// The index is read in windows of this many bytes. An index up to this
// length (5461 messages) is read with one read, without asking for the
// length first.
constexpr size_t INDEX_WINDOW = 64 * 1024;
constexpr size_t WINDOW_ENTRIES = INDEX_WINDOW / INDEX_ENTRY_SIZE;

// The index length: the bytes of the first read when it did not fill the
// window, else what the file says, checked against INDEX_BYTE_LIMIT.
IndexLoad index_length(File& file, long first_read, uint64_t& length) {
  if (first_read < 0) return IndexLoad::failed;
  if (static_cast<size_t>(first_read) < INDEX_WINDOW) {
    length = static_cast<uint64_t>(first_read);
  } else {
    const int64_t size = file.size();
    if (size < first_read) return IndexLoad::failed;
    length = static_cast<uint64_t>(size);
    if (length > INDEX_BYTE_LIMIT) return IndexLoad::too_large;
  }
  if (length == 0) return IndexLoad::empty;
  return length % INDEX_ENTRY_SIZE != 0 ? IndexLoad::torn : IndexLoad::loaded;
}

// Walks the open index, whose first window `window` holds `first_read`
// bytes of. A file that has shrunk since its length was taken ends the
// walk where it ends; what it grew by is left for the next run.
IndexLoad walk_index(File& file, const std::string& base_path, const PersonalScanRequest& request,
                     uint8_t* window, long first_read, IndexScan& scan) {
  uint64_t length = 0;
  IndexLoad outcome = index_length(file, first_read, length);
  if (outcome != IndexLoad::loaded) return outcome;
  IndexWalk walk(lastread_uid(base_path, request), name_hashes(request));
  const uint64_t entries = length / INDEX_ENTRY_SIZE;
  uint64_t done = std::min<uint64_t>(entries, static_cast<uint64_t>(first_read) / INDEX_ENTRY_SIZE);
  walk.take(window, static_cast<size_t>(done));
  while (done < entries) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(WINDOW_ENTRIES, entries - done));
    const long n = file.read_at(done * INDEX_ENTRY_SIZE, window, wanted * INDEX_ENTRY_SIZE);
    if (n < 0) return IndexLoad::failed;
    const size_t got = static_cast<size_t>(n) / INDEX_ENTRY_SIZE;
    walk.take(window, got);
    if (got < wanted) break;
    done += got;
  }
  scan = walk.finish();
  return IndexLoad::loaded;
}

IndexLoad scan_open_index(File& file, const std::string& path, const std::string& base_path,
                          const PersonalScanRequest& request, IndexScan& scan) {
  // Left unset: only the bytes a read placed are looked at.
  const std::unique_ptr<uint8_t[]> window(new uint8_t[INDEX_WINDOW]);
  const long first_read = file.read_once_at(0, window.get(), INDEX_WINDOW);
  const IndexLoad outcome = walk_index(file, base_path, request, window.get(), first_read, scan);
  return outcome == IndexLoad::failed ? index_failed(file, path) : outcome;
}

}  // namespace

bool squish_lastread(const std::string& base_path, uint32_t& uid) {
  return read_lastread_value(base_path + ".SQL", 4, uid);
}

IndexLoad scan_index_file(const std::string& base_path, const PersonalScanRequest& request, IndexScan& scan) {
  scan = IndexScan{};
  File file;
  std::string path;
  IndexLoad opened = open_index(base_path, file, path);
  return opened == IndexLoad::loaded ? scan_open_index(file, path, base_path, request, scan) : opened;
}

namespace {

IndexLoad scan_settled_index(const std::string& base_path, const PersonalScanRequest& request, IndexScan& scan) {
  File file;
  std::string path;
  IndexLoad opened = open_index(base_path, file, path);
  if (opened == IndexLoad::loaded && squish_change_pending(path)) {
    if (request.read_only) return IndexLoad::repair_due;
    file.close();
    if (AreaHandle* area = squish_open_area(base_path, AREA_OPEN_EXISTING, AREA_TYPE_SQUISH)) {
      area->ops.close_area(area);
    }
    opened = open_index(base_path, file, path);
  }
  return opened == IndexLoad::loaded ? scan_open_index(file, path, base_path, request, scan) : opened;
}

}  // namespace

int16_t squish_scan_personal(const std::string& base_path, const PersonalScanRequest& request, PersonalScan& scan) {
  scan = PersonalScan{};
  IndexScan index;
  switch (scan_settled_index(base_path, request, index)) {
    case IndexLoad::failed:
      scan.failure = ScanFailure::unreadable;
      return -1;
    case IndexLoad::empty:
      scan.empty = true;
      return 0;
    case IndexLoad::too_large:
    case IndexLoad::torn:
      scan.failure = ScanFailure::damaged_index;
      return -1;
    case IndexLoad::repair_due:
      scan.failure = ScanFailure::repair_due;
      return -1;
    case IndexLoad::loaded:
      break;
  }
  scan.nothing_new = index.nothing_new;
  scan.scanned = index.scanned;
  scan.counted = "index entries";
  scan.damaged = index.damaged ? 1 : 0;
  scan.found = std::move(index.found);
  return 0;
}

}  // namespace tavo
