// The transfer of personal messages: what happens to each message a scan
// found, as the MODE setting says (copy, move, or list for the summary).
//
// A scan hands over the UIDs it found in one area (a FoundList, in scan
// order); transfer_personal reads each message, checks it once more and
// copies it into the personal area, moves it there, or records it in
// hit_list for the summary message. A source message is marked received,
// and in MOVE mode deleted, only once its copy is complete, so a run that
// stops half-way never loses a message and the next run takes it again.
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
};

// The hits of the whole run, in the order recorded; emptied by write_summary.
extern std::vector<PersonalHit> hit_list;

void record_hit(const std::string& area_tag, uint32_t message_number,
                const std::string& from_name, const std::string& subject);

// True when `to_name` equals one of the NAMEs, letter case ignored.
bool is_personal_name(const std::string& to_name);

// Deals with every found message of the open source area `source`.
void transfer_personal(AreaHandle* source, const FoundList& found, const AreaEntry& entry);

}  // namespace tavo
