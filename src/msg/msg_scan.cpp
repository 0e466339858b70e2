// The *.MSG store's scan for personal mail: every message from the lastread
// position on is opened and its header read; the ones addressed to a NAME
// are found.
//
// Only headers are read, and of each only the addressee is looked at (the
// header read of the store's message handles also takes in the addressing
// lines behind it); the scan writes nothing (a read-only request opens the
// area read-only, so that not even temporary files are tidied). The lastread file holds
// one 16-bit little-endian word per user, the number up to which that user
// has read the area; the first word, the sysop's, is read and never updated.
#include "msg/msg_store.h"

#include <algorithm>

#include "msg/msg_store_data.h"
#include "msgbase/control_info.h"
#include "msgbase/lastread_file.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

// Appends the UID for every NAME the to-name equals (a name given twice
// finds the message twice).
void add_matches(const PersonalScanRequest& request, const std::string& to_name, uint32_t uid,
                 std::vector<uint32_t>& found) {
  for (const std::string& name : request.names) {
    if (equal_nocase(name, to_name)) found.push_back(uid);
  }
}

// The to-name of message `number` as a header read gives it (control
// characters taken out). False when the file cannot be opened or holds no
// whole header: such a message is not scanned. A link is not followed, and
// a named pipe put in a message's place fails the read.
bool read_to_name(const MsgAreaData& data, uint32_t number, std::string& to_name) {
  File file = File::open(msg_file_path(data, number), OpenMode::read, OPEN_NO_FOLLOW);
  uint8_t header[STORED_HEADER_SIZE];
  if (!file.is_open() || file.read_once_at(0, header, sizeof header) != static_cast<long>(sizeof header)) {
    return false;
  }
  assign_text(to_name, header + stored_offset::to_name, STORED_NAME_SIZE - 1);
  strip_control_chars(to_name);
  return true;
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
  const MsgAreaData& data = msg_area_data(area);
  std::string to_name;  // one for all: it keeps its storage from message to message
  for (auto at = std::upper_bound(data.numbers.begin(), data.numbers.end(), start); at != data.numbers.end(); ++at) {
    if (!read_to_name(data, *at, to_name)) continue;
    ++scan.scanned;
    add_matches(request, to_name, *at, scan.found);
  }
  if (scan.scanned > 0) scan.counted = "messages";
}

}  // namespace

bool msg_lastread(const std::string& path, uint32_t& lastread) {
  return read_lastread_value(join_path(path, "lastread"), 2, lastread);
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
