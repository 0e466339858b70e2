// Roll-forward recovery of a Squish base whose change was cut off half-way
// (the program killed, the machine down, a write that failed). A first
// write, a replacement, a deletion and the making of a base each take
// several writes, and no order of them leaves every state in between
// consistent. So before such a change the store makes a marker file beside
// the base, "<base>.sqr", and removes it once the change is complete on
// disk (for a locked area: when unlock_area has written the header and
// flushed the index). Other programs never see or need the marker. Its
// name is the index file's own name as found on disk with the last letter
// of the extension made an "r" ("AREA.SQI": "AREA.SQR"), so every run of
// ours spells it the same whatever the letter case of the path it was
// given, and one stat tells whether it is there.
//
// The marker names the frames being written: a new message's frame from
// before the first byte of it is written until every byte its first write
// declared is there (a copy that is cut off must not stay behind looking
// like a message), and a replacement's new frame, with the frame it
// replaces, until the first write is done. Each name is 8 bytes: the
// frame's offset and the offset of the frame it replaces (0 for a new
// message), both little-endian; a name of frame 0 is a place left empty.
//
// Whoever takes the byte lock next and finds a marker that is not its own
// repairs the base before doing anything else. The frames of a data file
// tile it from the end of the base header on, each frame's length leading
// to the next, and no change ever breaks the tiling. The repair keeps every
// message frame of the tiling (a frame of the message type whose lengths
// fit), but for the frames the marker names: a new message's frame goes,
// and of a replacement the new frame stays only when the index lists it
// (then the replaced frame goes). The kept frames whose index entries are
// sound (UIDs rising, each frame once) keep their UIDs, in index order; a
// message frame the index misses or lists wrongly (an index emptied, cut
// short or damaged) follows them, in the order of the message chain, with
// a new UID. Every other frame becomes free; both chains, the index and the
// base header are written anew from that. A base whose frames do not tile
// is left alone with its marker: it is damaged in a way no interrupted
// change of ours explains. Only a base with a marker is ever repaired, so a
// base written by another program is never rewritten on a guess.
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
// the lock next, this handle included, to repair the base; until this
// handle has let the lock go, it makes no further change.
void begin_change(AreaHandle* area);
void end_change(AreaHandle* area, bool complete = true);
void changes_complete(AreaHandle* area);
// What a change that stopped half-way leaves: the marker, no longer this
// handle's, for the repair.
void change_failed(AreaHandle* area);
// Names `frame` in the marker as a frame being written (`replaced`: the
// frame a replacement takes the place of, 0 for a new message), and takes
// the name away again. Within a change only.
void name_frame(AreaHandle* area, uint32_t frame, uint32_t replaced);
void unname_frame(AreaHandle* area, uint32_t frame);
// False (ERR_BAD_FILE) while a change of this handle's stopped half-way
// waits for its repair.
bool change_allowed(AreaHandle* area);

// With the byte lock newly taken: repairs the base when a marker of an
// interrupted change is there, and removes the marker. 0, or -1 with
// ERR_BAD_FILE when the frames do not tile or the repair cannot be written
// (base and marker left for the next try).
int16_t repair_if_interrupted(AreaHandle* area);

}  // namespace tavo
