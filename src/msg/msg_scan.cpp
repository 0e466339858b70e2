// The *.MSG store's scan for personal mail: every message from the lastread
// position on is opened and its header read; the ones addressed to a NAME
// are found.
//
// Only headers are read; the scan writes nothing (a read-only request opens
// the area read-only, so that not even temporary files are tidied). The lastread file holds
// one 16-bit little-endian word per user, the number up to which that user
// has read the area; the first word, the sysop's, is read and never updated.
#include "msg/msg_store.h"

#include "msgbase/lastread_file.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

// Appends the UID for every NAME the to-name equals (a name given twice
// finds the message twice).
void add_matches(const PersonalScanRequest& request, const MessageHeader& header, uint32_t uid,
                 std::vector<uint32_t>& found) {
  for (const std::string& name : request.names) {
    if (equal_nocase(name, header.to_name)) found.push_back(uid);
  }
}

// The number the scan of `area` starts behind: the message at or just
// below the lastread value, or one below the first message above it; 0
// without a usable lastread file.
uint32_t start_behind(const std::string& path, AreaHandle* area) {
  uint32_t lastread = 0;
  if (!msg_lastread(path, lastread)) return 0;
  uint32_t number = area->ops.uid_to_number(area, lastread, UID_PREVIOUS);
  if (number != 0) return number;
  number = area->ops.uid_to_number(area, lastread, UID_NEXT);
  return number > 0 ? number - 1 : 0;
}

void scan_open_area(AreaHandle* area, const std::string& path, const PersonalScanRequest& request,
                    PersonalScan& scan) {
  uint32_t start = request.from_lastread ? start_behind(path, area) : 0;
  if (start >= area->high_number) {
    scan.nothing_new = true;
    return;
  }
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
      ++scan.scanned;
      add_matches(request, header, area->ops.number_to_uid(area, number), scan.found);
    }
    area->ops.close_message(message);
  }
  if (scan.scanned > 0) scan.counted = "messages";
}

}  // namespace

bool msg_lastread(const std::string& path, uint32_t& lastread) {
  return read_lastread_value(join_path(path, "lastread"), "", 2, lastread);
}

int16_t msg_scan_personal(const std::string& path, const PersonalScanRequest& request, PersonalScan& scan) {
  scan = PersonalScan{};
  AreaHandle* area = msg_open_area(path, request.read_only ? AREA_OPEN_READ_ONLY : AREA_OPEN_EXISTING, AREA_TYPE_MSG);
  if (area == nullptr) {
    if (last_msg_error == ERR_NO_ENTRY) {
      scan.empty = true;
      return 0;
    }
    scan.failure = last_msg_error == ERR_REPAIR_DUE ? ScanFailure::repair_due : ScanFailure::not_opened;
    return -1;
  }
  scan_open_area(area, path, request, scan);
  area->ops.close_area(area);
  return 0;
}

}  // namespace tavo
