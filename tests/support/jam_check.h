// Consistency check of a JAM base for the tests: it reads the four files
// directly, by the offsets of the record tables, and reports the first
// thing that breaks the rules a consistent base keeps.
#pragma once

#include <string>

namespace tavo {

// `base` is the base path without extension. Returns "" when the base is
// consistent, else a description of what is wrong:
// - the .jhr holds the 1024-byte fixed header with the JAM signature, and
//   the .jdt, .jdx and .jlr exist;
// - every index record that is not all ones points at a header inside the
//   .jhr that has the JAM signature, whose subfields end inside the .jhr,
//   whose text lies inside the .jdt, and whose MessageNumber is
//   BaseMsgNum + its record;
// - for a base this program wrote (`ours`), also: the index is a whole
//   number of records, the subfields of each header end exactly where
//   SubfieldLen says, ToCRC is the CRC of the RECEIVERNAME, no record
//   points at a header marked deleted, and ActiveMsgs counts the records
//   that point at a message.
std::string check_jam_base(const std::string& base, bool ours = true);

// The JAM CRC, computed bit by bit (apart from the store's table).
unsigned check_jam_crc(const std::string& text);

}  // namespace tavo
