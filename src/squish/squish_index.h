// The Squish index: entry reads and writes on the index file, the removal
// of an entry, the mapping between message numbers and UIDs, and the
// high-water mark, which a Squish base keeps as a UID.
//
// The index is never held in memory whole, locked or not: entries are read
// and written where they stand in the file, and whatever reads or moves
// many entries (a deletion, the walk behind a UID lookup) does so through
// a window of at most INDEX_WINDOW_ENTRIES entries, so memory stays the
// same whatever the size of the index. A locked area writes its entries
// straight to the file too; unlock_area flushes the file to disk.
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"
#include "squish/squish_records.h"

namespace tavo {

constexpr uint32_t INDEX_WINDOW_ENTRIES = 4096;  // 48 KiB

// Entry `position` (from 0). -1 with ERR_NO_ENTRY where the file ends
// before it, ERR_BAD_FILE for a read that fails or stops inside it, or
// -1 with the code unchanged for an entry whose frame_offset is 0.
int16_t read_index_entry(AreaHandle* area, uint32_t position, SquishIndexEntry& entry);
// Replaces entry `position`, or appends it where the file ends there;
// never writes past the end of the file. -1 ERR_BAD_FILE for a position
// beyond the end, or the cause of a failed write.
int16_t write_index_entry(AreaHandle* area, const SquishIndexEntry& entry, uint32_t position);
// Sets the name_hash field of entry `position` alone. 0; -1 with the cause.
int16_t write_index_hash(AreaHandle* area, uint32_t position, uint32_t name_hash);
// Removes entry `position`: every entry behind it moves one place down and
// the last place of the file becomes zero (the file is never shortened).
// 0; -1 ERR_BAD_FILE when the entry is not there, or the cause of a failed
// read or write (entries may then be moved part of the way).
int16_t remove_index_entry(AreaHandle* area, uint32_t position);
// The whole entries the index file holds now; -1 when it cannot be asked.
int64_t index_entries_on_file(AreaHandle* area);
// Writes the index file through to the disk if it was written since the
// last flush. 0; -1 ERR_BAD_FILE when the flush fails.
int16_t flush_index(AreaHandle* area);
// Cuts the index file back to `length` bytes (a first write taken back).
bool cut_index_back(AreaHandle* area, uint64_t length);

// The number a walk of the index entries from the first one gives for
// uid_to_number: the first entry whose UID is `uid`, or for UID_NEXT the
// first at or above it, or for UID_PREVIOUS the first nonzero one at or
// below it whose successor is above it (or that is the last). The search
// of a rising index gives the same numbers with a few small reads.
uint32_t walk_index_for_uid(AreaHandle* area, uint32_t uid, uint16_t how);

uint32_t squish_number_to_uid(AreaHandle* area, uint32_t number);
uint32_t squish_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how);
uint32_t squish_get_high_water(AreaHandle* area);
int16_t squish_set_high_water(AreaHandle* area, uint32_t number);

}  // namespace tavo
