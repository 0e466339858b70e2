// Scanning a *.MSG area message by message.
//
// Only headers are read here; the scan writes nothing. The lastread file
// holds one 16-bit little-endian word per user, the number up to which
// that user has read the area; the first word, the sysop's, is read and
// never updated.
#include "scan/message_scan.h"

#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "report/status.h"
#include "scan/scan_text.h"
#include "scan/transfer.h"

namespace tavo {

namespace {

// Appends the UID for every NAME the to-name equals (a name given
// twice finds the message twice).
void add_matches(const MessageHeader& header, uint32_t uid, FoundList& found) {
  for (const NameEntry& name : settings.names) {
    if (equal_nocase(name.name, header.to_name)) found.push_back(uid);
  }
}

// The first `width` bytes (2 or 4), little-endian, of the lastread file
// found as find_entry finds it; only a plain file is read.
bool read_lastread_value(const std::string& path, const std::string& usual, size_t width, uint32_t& value) {
  std::string found;
  if (find_entry(path, usual, found) != EntryType::regular) return false;
  File file = File::open(found, OpenMode::read);
  if (!file.is_open()) return false;
  uint8_t bytes[4];
  if (file.read(bytes, width) != static_cast<long>(width)) return false;
  value = width == 2 ? get_u16(bytes) : get_u32(bytes);
  return true;
}

}  // namespace

bool read_lastread_file(const std::string& path, const std::string& usual, uint32_t& value) {
  return read_lastread_value(path, usual, 4, value);
}

uint32_t read_lastread(const AreaEntry& entry, AreaHandle* area) {
  // One 16-bit word per user; the first is the sysop's.
  uint32_t lastread = 0;
  if (!read_lastread_value(join_path(entry.path, "lastread"), "", 2, lastread)) return 0;
  uint32_t number = area->ops.uid_to_number(area, lastread, UID_PREVIOUS);
  if (number != 0) return number;
  number = area->ops.uid_to_number(area, lastread, UID_NEXT);
  return number > 0 ? number - 1 : 0;
}

void scan_messages(AreaHandle* area, const AreaEntry& entry) {
  uint32_t start = settings.scan_from == SCAN_FROM_ALL ? 0 : read_lastread(entry, area);
  if (start >= area->high_number) {
    show_scan_status("No new messages..", false);
    return;
  }
  FoundList found;
  long counted = 0;
  MessageHeader header;  // one for all: its strings keep their storage from message to message
  for (uint32_t number = start + 1; number <= area->high_number && number != 0; ++number) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, number);
    if (message == nullptr) {
      // A gap in the numbering: go on at the next message there is, so a
      // stray 4000000000.msg does not cost an attempt for every number below.
      if (number == UINT32_MAX) break;
      uint32_t next = area->ops.uid_to_number(area, number + 1, UID_NEXT);
      if (next == 0) break;
      number = next - 1;
      continue;
    }
    if (area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr) != -1) {
      ++counted;
      add_matches(header, area->ops.number_to_uid(area, number), found);
    }
    area->ops.close_message(message);
  }
  if (counted > 0) show_scan_status(format_text("Scanned %ld messages.", counted), false);
  if (!found.empty()) transfer_personal(area, found, entry);
}

}  // namespace tavo
