// The Squish index: entry reads and writes straight on the index file while
// the area is unlocked, or on a memory copy of the whole file while it is
// locked; the mapping between message numbers and UIDs; the high-water
// mark, which a Squish base keeps as a UID.
//
// The memory copy is a byte image of the file with four counts: capacity
// (bytes held), used (bytes holding entries), extent (the end of what a
// flush writes: the file length at the load, raised by appends, never
// lowered) and dirty_from (the first changed byte). It grows in steps of
// INDEX_GROWTH and has no size limit of its own: a base of any number of
// messages can be locked.
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"
#include "squish/squish_records.h"

namespace tavo {

constexpr uint32_t INDEX_GROWTH = 192;  // 16 entries

// Reads the whole index file into memory. 0, or -1 with ERR_NO_MEMORY / ERR_BAD_FILE.
int16_t load_index(AreaHandle* area);
// Writes the changed part, flushes the file to disk and drops the copy.
// -1 (unchanged) when nothing is loaded; -1 ERR_BAD_FILE when the write fails.
int16_t flush_index(AreaHandle* area);
// Drops the memory copy without writing it.
void drop_index(AreaHandle* area);
// Entry `position` (from 0). -1 with ERR_NO_ENTRY / ERR_BAD_FILE, or
// -1 with the code unchanged for an entry whose frame_offset is 0.
int16_t read_index_entry(AreaHandle* area, uint32_t position, SquishIndexEntry& entry);
int16_t write_index_entry(AreaHandle* area, const SquishIndexEntry& entry, uint32_t position);
// Removes entry `position` from the loaded copy: the entries behind it move
// down and the freed place at the end is zeroed. False when it is not there.
bool remove_loaded_entry(AreaHandle* area, uint32_t position);

uint32_t squish_number_to_uid(AreaHandle* area, uint32_t number);
uint32_t squish_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how);
uint32_t squish_get_high_water(AreaHandle* area);
int16_t squish_set_high_water(AreaHandle* area, uint32_t number);

}  // namespace tavo
