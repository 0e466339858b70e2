// Entry points of the JAM store: a message base of four files (.jhr
// headers, .jdt texts, .jdx index, .jlr lastread records) named by one base
// path without extension.
//
// A message's number is its index position (BaseMsgNum + record), and its
// UID is its number. A message exists while its index record points at a
// header with the JAM signature that is not marked deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/personal_scan.h"

namespace tavo {

// Opens the base at `base` (AREA_OPEN_EXISTING; AREA_OPEN_READ_ONLY for
// reading alone), or makes a new one where none exists (AREA_OPEN_CREATE
// and AREA_OPEN_CREATE_IF_MISSING alike: an existing base is never emptied). nullptr with ERR_NO_ENTRY (no base),
// ERR_BAD_FILE (files that are no JAM base, or a new base that cannot be
// made beside files that hold something) or ERR_NO_DISK_SPACE.
AreaHandle* jam_open_area(const std::string& base, uint16_t mode, uint16_t type);
// 1 when the header file base.jhr exists (in any letter case), else 0.
int jam_area_exists(const std::string& base);
// The base's header file "<base>.jhr" as found with the letter case ignored.
std::string jam_base_file(const std::string& base);

// The lastread position of the sysop in the base's .jlr: the LastReadMsg of
// the record whose UserCRC is the CRC of `jam_user` when that is given,
// else of the first of `names` that has a record. nullopt when there is no
// .jlr or no such record. Only read.
std::optional<uint32_t> jam_lastread(const std::string& base, const std::vector<std::string>& names,
                                     const std::string& jam_user);

// What the scan of a base for personal mail found (counted: "messages").
using JamScanOutcome = PersonalScan;
// Looks through the messages above the lastread position (jam_lastread,
// when `from_lastread`; else, and without a position, the whole base) for
// those whose RECEIVERNAME equals one of `names`, letter case ignored. The
// files are only read, without the lock, the index in windows of bounded
// size, each header at the offset its record gives. 0; -1 with
// ERR_NO_ENTRY (no base) or ERR_BAD_FILE (no JAM header file, or files
// that cannot be read).
int16_t jam_scan_personal(const std::string& base, const std::vector<std::string>& names, bool from_lastread,
                          const std::string& jam_user, JamScanOutcome& outcome);

// jam_scan_personal for the scanner: a base that does not exist is empty;
// one that cannot be read is ScanFailure::unreadable (-1).
int16_t jam_scan_area(const std::string& base, const PersonalScanRequest& request, PersonalScan& scan);

}  // namespace tavo
