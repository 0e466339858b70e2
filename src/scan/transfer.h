// The transfer of personal messages: what happens to each message a scan
// found, as the MODE setting says (copy, move, or list for the summary).
//
// A scan hands over the UIDs it found in one area (a FoundList, in scan
// order); transfer_personal reads each message, checks it once more and
// copies it into the personal area, moves it there, or records it in
// hit_list for the summary message. A source message is marked received,
// and in MOVE mode deleted, only once its copy is complete, closed and on
// the disk, so a run that stops half-way never loses a message and the
// next run takes it again. A listed message is marked only once a summary that lists it
// is written and closed (mark_listed), so a message marked received has
// always reached the sysop one way or the other.
//
// The mark and the deletion go through the stores' checked operations: a
// message another program deleted or replaced since it was read is
// reported, naming its area and number, and left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "msgbase/msgbase.h"

namespace tavo {

// Texts are read from the source and written to the copy in pieces of at
// most this many bytes.
constexpr uint32_t TEXT_LENGTH_LIMIT = 32000;

// The UIDs of the messages a scan found in one area, in scan order.
using FoundList = std::vector<uint32_t>;

// One message recorded in LIST mode for the summary message.
struct PersonalHit {
  std::string area_tag;  // whole, however long
  std::string from_name;
  std::string subject;
  uint32_t message_number = 0;  // its number in its area when it was recorded
  // Where the message is found again to be marked received, and what
  // tells that it is still the one listed.
  std::string area_path;
  int32_t area_type = AREA_TYPE_MSG;
  uint32_t uid = 0;
  std::string to_name;
  PackedDateTime date_written;
  NetAddress origin;
};

// The hits of the whole run, in the order recorded; emptied by write_summary.
extern std::vector<PersonalHit> hit_list;

// Records the message with `uid` and `number` of the area `entry`, whose
// header `header` holds.
void record_hit(const AreaEntry& entry, uint32_t uid, uint32_t number, const MessageHeader& header);

// Marks received (when MARKRECEIVED says so) the messages of hits[first]
// up to hits[end], which a summary written and closed lists: each is
// opened again in its area, found by its UID, and marked only while it is
// still the message listed.
void mark_listed(const std::vector<PersonalHit>& hits, size_t first, size_t end);

// True when `to_name` equals one of the NAMEs, letter case ignored.
bool is_personal_name(const std::string& to_name);

// Deals with every found message of the open source area `source`, and
// counts each in the tally (report/tally.h) once. In a dry run the area is
// open read-only: each message is read and checked as in a run, and what
// the run would take is listed ("Would copy TAG #N from SENDER (SUBJECT)",
// "move" or "list" by the mode) and nothing is written.
void transfer_personal(AreaHandle* source, const FoundList& found, const AreaEntry& entry);

// Counts the messages of `found` (each UID once) as failed: the area they
// lie in could not be opened.
void count_unreached(const FoundList& found);

}  // namespace tavo
