// The Squish store's scan for personal mail, through the index file.
//
// The index (12-byte entries: frame offset, UID, name hash) is read with
// the lastread UID from the area's .SQL file, straight from the files and
// without the store's lock; nothing is written. It is read a window at a
// time, so the memory the scan takes is the same whatever the size of the
// index. Entries beyond the lastread UID whose name hash equals a NAME's
// hash are found; the transfer reads each message and checks its to-name
// in full. An entry whose UID does not rise above the one before
// it, or that follows a zero entry, is damage: it is reported, and the
// scan goes on to the end of the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <vector>

#include "msgbase/personal_scan.h"
#include "squish/squish_records.h"

namespace tavo {

// Larger index files (16M messages) are taken as damaged, not scanned.
constexpr uint64_t INDEX_BYTE_LIMIT = INDEX_ENTRY_SIZE * 16 * 1024 * 1024;

// What the walk over an index found.
struct IndexScan {
  uint32_t lastread_uid = 0;  // 0 when not used or not available
  uint64_t entries = 0;       // the entries the index file holds
  bool nothing_new = false;   // every entry was read already
  bool damaged = false;       // a UID that does not rise, or one behind a zero entry
  uint32_t scanned = 0;       // entries looked at beyond the lastread UID
  std::vector<uint32_t> found;
};

// The walk over the entries of one index, fed a window at a time.
//
// Passing over what has been read: entries whose UID is not 0 and not above
// the lastread UID. If that reaches the end, nothing is new. From the first
// other entry on, every entry whose UID is above the lastread UID is
// scanned: counted, and its name hash compared with each NAME's hash (all
// 32 bits; one found-list entry per matching NAME). Zero entries are passed
// by. A UID at or below the one before it, or behind a zero entry, marks
// the index damaged; such an entry is still scanned, but a UID already on
// the found list is not put there again.
class IndexWalk {
 public:
  // `name_hashes`: the squish_hash of each NAME.
  IndexWalk(uint32_t lastread_uid, std::vector<uint32_t> name_hashes);
  // The next `count` entries of the index (12 bytes each).
  void take(const uint8_t* entries, size_t count);
  // What the walk found; call once every entry has been taken.
  IndexScan finish();

 private:
  void scan_entry(uint32_t uid, uint32_t name_hash);

  IndexScan scan_;
  std::vector<uint32_t> name_hashes_;
  bool passing_ = true;       // still passing over what has been read
  bool zero_seen_ = false;    // a zero entry came before
  uint32_t previous_uid_ = 0;  // the last nonzero UID taken
  uint32_t highest_uid_ = 0;   // the highest UID taken
};

enum class IndexLoad { loaded, empty, failed, too_large, torn, repair_due };

// Reads "<base>.sqi" a window at a time with the lastread UID of
// "<base>.SQL" (when the request scans from it) and walks it into `scan`.
// empty: no index or one of 0 bytes; torn: a length that is not a whole
// number of entries; failed: the index cannot be opened or read;
// too_large: beyond INDEX_BYTE_LIMIT.
IndexLoad scan_index_file(const std::string& base_path, const PersonalScanRequest& request, IndexScan& scan);

// The first 4 bytes of "<base>.SQL" (also found in any other letter case,
// "<base>.sql" say), the UID up to which the sysop has read; false without
// them.
bool squish_lastread(const std::string& base_path, uint32_t& uid);

// The scan of the table of formats: a base whose last change was cut off
// (a crash of ours) is opened first, which repairs it, so that the index
// read is the repaired one; a read-only request leaves it as it is and
// scans nothing (ScanFailure::repair_due). 0; -1 when the index cannot be
// read or cannot be an index, or is due for a repair (scan.failure says which).
int16_t squish_scan_personal(const std::string& base_path, const PersonalScanRequest& request, PersonalScan& scan);

}  // namespace tavo
