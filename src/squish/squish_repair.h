// Roll-forward recovery of a Squish base whose change was cut off half-way
// (the program killed, the machine down). A first write, a replacement, a
// deletion and the making of a base each take several writes, and no order
// of them leaves every state in between consistent. So before such a
// change the store makes a marker file beside the base, "<base>.sqr", and
// removes it once the change is complete on disk (for a locked area: when
// unlock_area has written the index and the header). Other programs never
// see or need the marker. Its name is the index file's own name as found
// on disk with the last letter of the extension made an "r" ("AREA.SQI":
// "AREA.SQR"), so every run of ours spells it the same whatever the letter
// case of the path it was given, and one stat tells whether it is there.
//
// Whoever takes the byte lock next and finds a marker that is not its own
// repairs the base before doing anything else. The frames of a data file
// tile it from the end of the base header on, each frame's length leading
// to the next, and no change ever breaks the tiling; the index says which
// frames are messages and in what order. The repair keeps the index
// entries (in index order, UIDs rising) whose frame is a tiled message
// frame, frees every other frame (a deletion that had begun, a first write
// that had not yet reached the index), and rewrites both chains, the index
// and the base header from that. A base whose frames do not tile is left
// alone with its marker: it is damaged in a way no interrupted change of
// ours explains. Only a base with a marker is ever repaired, so a base
// written by another program is never rewritten on a guess.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"

namespace tavo {

// The marker's name for the index file `index_path` (as found on disk).
std::string change_marker_path(const std::string& index_path);
// True when the marker of the base exists.
bool change_marker_exists(AreaHandle* area);
// The start and the end of one multi-write change. Nested changes share one
// marker; it goes when the outermost change ends, unless the area is
// locked, when changes_complete removes it at unlock. A change that ends
// incomplete (a write failed half-way) leaves the marker for whoever takes
// the lock next, this handle included, to repair the base.
void begin_change(AreaHandle* area);
void end_change(AreaHandle* area, bool complete = true);
void changes_complete(AreaHandle* area);

// With the byte lock newly taken: repairs the base when a marker of an
// interrupted change is there, and removes the marker. 0, or -1 with
// ERR_BAD_FILE when the frames do not tile (base and marker left alone).
int16_t repair_if_interrupted(AreaHandle* area);

}  // namespace tavo
