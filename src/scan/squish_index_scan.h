// The scan of a Squish area through its index file.
//
// The index (12-byte entries: frame offset, UID, name hash) is read whole,
// with the lastread UID from the area's .SQL file, straight from the files
// and without the store's lock; nothing is written. Entries beyond the
// lastread UID whose name hash equals a NAME's hash are handed to the
// transfer, which reads each message and checks its to-name in full. The
// area is opened through the message base layer only when something
// matched.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "report/memory.h"
#include "scan/transfer.h"
#include "squish/squish_records.h"

namespace tavo {

// Larger index files (16M messages) are taken as damaged, not loaded.
constexpr uint64_t INDEX_BYTE_LIMIT = INDEX_ENTRY_SIZE * 16 * 1024 * 1024;

struct IndexImage {
  MemoryBlock entries;        // the whole index file
  uint32_t byte_length = 0;   // its length
  uint32_t lastread_uid = 0;  // 0 when not used or not available
};

enum class IndexLoad { loaded, empty, failed, too_large };

// Loads "<base>.sqi" and the lastread UID of "<base>.SQL".
IndexLoad load_squish_index(const std::string& base_path, IndexImage& image);

// What the walk over a loaded index found.
struct IndexScan {
  bool nothing_new = false;  // every entry was read already
  long scanned = 0;          // entries looked at beyond the lastread UID
  FoundList found;
};

// Walks the entries of `image` (whose length is a whole number of entries).
IndexScan scan_index_entries(const IndexImage& image);

void scan_squish_index(const AreaEntry& entry);

}  // namespace tavo
