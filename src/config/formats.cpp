// The table of message base formats (see formats.h).
#include "config/formats.h"

#include "config/text_words.h"
#include "jam/jam_store.h"
#include "msg/msg_store.h"
#include "squish/squish_area.h"
#include "squish/squish_scan.h"

namespace tavo {

namespace {

// The unnamed request is there only to fit the table's lastread pointer. A failed lookup becomes
// nullopt, which keeps it apart from a stored position of 0.
std::optional<uint32_t> msg_lastread_position(const std::string& path, const PersonalScanRequest&) {
  uint32_t lastread = 0;
  if (!msg_lastread(path, lastread)) return std::nullopt;
  return lastread;
}

// The position here is a UID, so it must not be taken for a message's place in the base.
std::optional<uint32_t> squish_lastread_position(const std::string& path, const PersonalScanRequest&) {
  uint32_t uid = 0;
  if (!squish_lastread(path, uid)) return std::nullopt;
  return uid;
}

// jam_lastread's optional passes through unchanged; the names and user number select whose
// position is read.
std::optional<uint32_t> jam_lastread_position(const std::string& path, const PersonalScanRequest& request) {
  return jam_lastread(path, request.names, request.lastread_user);
}

// The first row is the format of areas whose lines name none.
constexpr MessageBaseFormat FORMATS[] = {
    {.type = AREA_TYPE_MSG,
     .name = "*.MSG",
     .type_word = "MSG",
     .area_flag = nullptr,
     .areas_bbs_prefix = 0,
     .open_area = msg_open_area,
     .area_exists = msg_area_exists,
     .scan_personal = msg_scan_personal,
     .base_file = msg_base_file,
     .lastread = msg_lastread_position},
    {.type = AREA_TYPE_SQUISH,
     .name = "Squish",
     .type_word = "SQUISH",
     .area_flag = "$",
     .areas_bbs_prefix = '$',
     .open_area = squish_open_area,
     .area_exists = squish_area_exists,
     .scan_personal = squish_scan_personal,
     .base_file = squish_base_file,
     .lastread = squish_lastread_position},
    {.type = AREA_TYPE_JAM,
     .name = "JAM",
     .type_word = "JAM",
     .area_flag = "-J",
     .areas_bbs_prefix = '!',
     .open_area = jam_open_area,
     .area_exists = jam_area_exists,
     .scan_personal = jam_scan_area,
     .base_file = jam_base_file,
     .lastread = jam_lastread_position},
};

}  // namespace

// The view stays valid for the whole run, as the table is static.
std::span<const MessageBaseFormat> message_base_formats() { return FORMATS; }

// A bit test, not equality: rows must not share type bits, or the earlier one would win.
const MessageBaseFormat& format_of_type(int32_t type) {
  for (const MessageBaseFormat& format : FORMATS) {
    if (type & format.type) return format;
  }
  return FORMATS[0];
}

// Only the argument is upper-cased, so each type_word must be in capitals: "squish" becomes
// "SQUISH" and matches.
const MessageBaseFormat* format_of_word(std::string_view word) {
  const std::string upper = to_upper(word);
  for (const MessageBaseFormat& format : FORMATS) {
    if (upper == format.type_word) return &format;
  }
  return nullptr;
}

// Row order decides when several flags are present: "$ -j" gives Squish. The null test must come
// first, since find cannot take a null pointer.
const MessageBaseFormat& format_of_flags(std::string_view flags) {
  const std::string upper = to_upper(flags);
  for (const MessageBaseFormat& format : FORMATS) {
    if (format.area_flag != nullptr && upper.find(format.area_flag) != std::string::npos) return format;
  }
  return FORMATS[0];
}

// Without the test for 0, a zero character would match the *.MSG row, where 0 means no prefix.
const MessageBaseFormat* format_of_prefix(char prefix) {
  for (const MessageBaseFormat& format : FORMATS) {
    if (format.areas_bbs_prefix != 0 && format.areas_bbs_prefix == prefix) return &format;
  }
  return nullptr;
}

// The store gets `type` whole, including bits the row choice ignored.
AreaHandle* open_area(const std::string& path, uint16_t mode, uint16_t type) {
  return format_of_type(type).open_area(path, mode, type);
}

// A type that matches no row is looked up as *.MSG.
int area_exists(const std::string& path, uint16_t type) { return format_of_type(type).area_exists(path); }

}  // namespace tavo
