// The message base formats the program knows, in one table: how the
// configuration names each one and the entry points of its store. Adding a
// format is a folder for its store and one row here; nothing else in the
// program asks which format an area has.
//
// The configuration finds a format by its TAVOTYPE word (the word the
// tossers' area lists use too), by its flag among an ECHOAREA line's flags
// and by its prefix before an Areas.bbs path; the scanner and the transfer
// reach the store through open_area and the row's scan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"
#include "msgbase/personal_scan.h"

namespace tavo {

struct MessageBaseFormat {
  uint16_t type;          // AREA_TYPE_*
  const char* name;       // as people call it: "*.MSG", "Squish", "JAM"
  const char* type_word;  // TAVOTYPE and the tossers' area lists (letter case ignored)
  const char* area_flag;  // marks it among the flags behind an area line's path (letter case
                          // ignored); nullptr for the format of areas that name none
  char areas_bbs_prefix;  // marks it before an Areas.bbs path; 0 for none
  // The store's open_area (see msgbase.h).
  AreaHandle* (*open_area)(const std::string& path, uint16_t mode, uint16_t type);
  // 1 when a base is at `path`, else 0.
  int (*area_exists)(const std::string& path);
  // The store's scan of an area for personal mail (see personal_scan.h).
  int16_t (*scan_personal)(const std::string& path, const PersonalScanRequest& request, PersonalScan& scan);
  // The file that is the base at `path` (found with the letter case
  // ignored): the same file means the same area, however it is spelled.
  std::string (*base_file)(const std::string& path);
  // The sysop's lastread position in the base at `path` (where a base
  // keeps one for each user, the record `request` names); nullopt when
  // there is none. Only read.
  std::optional<uint32_t> (*lastread)(const std::string& path, const PersonalScanRequest& request);
};

std::span<const MessageBaseFormat> message_base_formats();
// The row of `type` (AREA_TYPE_ECHO and other bits ignored); the *.MSG row
// for a type no row has.
const MessageBaseFormat& format_of_type(int32_t type);
// The row whose TAVOTYPE word is `word`, letter case ignored; nullptr when none.
const MessageBaseFormat* format_of_word(std::string_view word);
// The row whose flag the flags behind an area line's path hold; the *.MSG
// row when they hold none.
const MessageBaseFormat& format_of_flags(std::string_view flags);
// The row whose Areas.bbs prefix is `prefix`; nullptr when none.
const MessageBaseFormat* format_of_prefix(char prefix);

// Opens an area through the store of its type (see msgbase.h).
AreaHandle* open_area(const std::string& path, uint16_t mode, uint16_t type);
// 1 when a base of `type` is at `path`, else 0.
int area_exists(const std::string& path, uint16_t type);

}  // namespace tavo
