// The message operations of the Squish store, and the frame routines behind
// them: choosing a frame for a message being written (first fit on the
// free chain, merging free neighbours, else a new frame at the end of the
// data file), returning frames to the free chain, and finding the frame of
// a message number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "msgbase/msgbase.h"
#include "squish/squish_records.h"
#include "squish/squish_state.h"

namespace tavo {

MessageHandle* squish_open_message(AreaHandle* area, uint16_t mode, uint32_t number);
int16_t squish_close_message(MessageHandle* message);
int32_t squish_read_message(MessageHandle* message, MessageHeader* header, uint32_t offset,
                            uint32_t text_length, char* text, uint32_t control_length, char* control);
int16_t squish_write_message(MessageHandle* message, uint16_t append, const MessageHeader* header,
                             const char* text, uint32_t text_length, uint32_t total_length,
                             uint32_t control_length, const char* control);
int16_t squish_kill_message(AreaHandle* area, uint32_t number);
int16_t squish_write_attributes(MessageHandle* message, uint32_t attributes);
int16_t squish_kill_open_message(MessageHandle* message);
int16_t squish_discard_message(MessageHandle* message);
int16_t squish_set_position(MessageHandle* message, uint32_t position);
uint32_t squish_get_position(MessageHandle* message);
uint32_t squish_text_length(MessageHandle* message);
uint32_t squish_control_length(MessageHandle* message);

// ---- Frames ----

// Reads the frame header at `offset` and checks it against the data file:
// the frame lies behind the base header and inside the file, and its
// message and control lengths fit its frame. ERR_BAD_FILE otherwise. With
// `window`, the bytes that follow the frame header are read in the same
// read, up to MESSAGE_WINDOW bytes from `offset` and never beyond the
// message; they are the frame's bytes as the file held them then.
int16_t read_checked_frame(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame,
                           std::vector<uint8_t>* window = nullptr);
// The frame of message `number` (its offset and index entry too; `window`
// as for read_checked_frame). With `make_current` the message becomes the
// area's current one. nullptr with the cause set.
std::unique_ptr<SquishFrameHeader> frame_for_number(AreaHandle* area, uint32_t number,
                                                    bool make_current, uint32_t& offset,
                                                    SquishIndexEntry& entry,
                                                    std::vector<uint8_t>* window = nullptr);
// Deletes the oldest messages behind the first skip_count ones until a new
// message fits max_messages. 0, or -1 when a deletion fails.
int16_t apply_max_messages(AreaHandle* area);
// The frame for `space` bytes of contents: the first free frame from
// `candidate` on that fits (merged with free neighbours that follow it in
// both the file and the chain), if it lies wholly inside the file and
// overlaps no message frame the index lists; else end_of_data with `frame`
// zeroed. A free chain longer than the file can hold (a cycle) is ERR_BAD_FILE.
int16_t find_frame(AreaHandle* area, uint32_t candidate, uint64_t space, uint32_t control_length,
                   uint32_t& offset, SquishFrameHeader& frame);
// Puts the frame at `offset` at the tail of the free chain (the base
// header is left to the caller). 0; -1 with the cause of a failed write.
int16_t release_frame(AreaHandle* area, uint32_t offset, SquishFrameHeader& frame);
// The most frames a data file of its length (as last looked at) can hold.
uint64_t frame_walk_limit(AreaHandle* area);

}  // namespace tavo
