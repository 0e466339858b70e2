// Consistency check of a Squish base for the tests: it reads both files
// directly, by the offsets of the record tables, and reports the first
// thing that breaks the rules a consistent base keeps.
#pragma once

#include <string>

namespace tavo {

// `base` is the base path without extension. Returns "" when the base is
// consistent, else a description of what is wrong:
// - the data file holds a 256-byte header and ends exactly at end_of_data;
// - the message chain runs first_frame .. last_frame with links both ways,
//   every frame a message frame inside the file, message_count frames long,
//   and high_number equals message_count;
// - index entries 0 .. message_count-1 name the chain's frames in order,
//   with UIDs rising strictly, non-zero and below next_uid; entries behind
//   them are all zero;
// - the free chain runs first_free_frame .. last_free_frame with links both
//   ways, every frame a free frame inside the file;
// - no frame overlaps another or lies in both chains.
std::string check_squish_base(const std::string& base);

}  // namespace tavo
