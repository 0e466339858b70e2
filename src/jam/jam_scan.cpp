// The scan of a JAM base for personal mail, and the sysop's lastread
// position.
//
// Both only read, straight from the files and without the lock: the .jlr
// and the .jdx in windows of bounded size, the headers through a window of
// the .jhr that moves with them (headers mostly follow one another in the
// order of their records, so the file is read forward in large pieces).
// The index's ToCRC is not looked at: real tossers write values there that
// are no CRC, so the RECEIVERNAME subfield of each header decides.
#include <algorithm>
#include <cerrno>
#include <memory>

#include "jam/jam_records.h"
#include "jam/jam_state.h"
#include "jam/jam_store.h"
#include "msgbase/control_info.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

constexpr size_t LASTREAD_WINDOW_RECORDS = 4096;
constexpr size_t INDEX_WINDOW_RECORDS = 8192;
constexpr size_t HEADER_WINDOW = 64 * 1024;

// Opens base + extension read-only: the exact name, else one in another
// letter case from the run's listing of the directory; a regular file
// only. `found` becomes the name opened or tried; `missing` tells that no
// file has either name.
File open_for_reading(const std::string& base, const char* extension, bool& missing, std::string& found) {
  File file = open_any_case(base + extension, found,
                            [](const std::string& path) { return File::open(path, OpenMode::read, OPEN_REGULAR_ONLY); });
  missing = !file.is_open() && file.error() == ENOENT;
  return file;
}

// The length an open found (the open with OPEN_REGULAR_ONLY measured it), or -1.
int64_t length_at_open(const File& file) {
  return file.identity_at_open() ? static_cast<int64_t>(file.identity_at_open()->size) : -1;
}

// A scan that cannot read `file` (named `name`): ERR_BAD_FILE, with what
// the system said. The file was opened for the scan alone, so its error is
// the failure's own.
int16_t scan_failed(const File& file, const std::string& name) {
  return msg_fail(ERR_BAD_FILE, file.error(), name);
}

// A window of the header file: the bytes asked for come from the last
// read when it holds them, else from a new read that starts at them.
class HeaderWindow {
 public:
  // The window's memory is left unset: only the bytes a read placed are
  // handed out.
  HeaderWindow(File& file, uint64_t length)
      : file_(file),
        length_(length),
        room_(static_cast<size_t>(std::min<uint64_t>(HEADER_WINDOW, length))),
        bytes_(new uint8_t[room_]) {}

  uint64_t file_length() const { return length_; }

  // `count` bytes (at most HEADER_WINDOW) at `offset`, or nullptr when the
  // file does not hold them.
  const uint8_t* bytes(uint64_t offset, size_t count) {
    if (offset + count > length_) return nullptr;
    if (offset >= at_ && offset + count <= at_ + held_) return bytes_.get() + (offset - at_);
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(room_, length_ - offset));
    const long got = file_.read_at(offset, bytes_.get(), wanted);
    held_ = got < 0 ? 0 : static_cast<size_t>(got);
    at_ = offset;
    return count <= held_ ? bytes_.get() : nullptr;
  }

  // `count` bytes at `offset`, read apart (for the rare header larger than the window).
  bool read_apart(uint64_t offset, size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    return file_.read_at(offset, out.data(), count) == static_cast<long>(count);
  }

 private:
  File& file_;
  uint64_t length_;
  size_t room_;
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t at_ = 0;
  size_t held_ = 0;
};

enum class Look { live, gone, damaged };

// The first RECEIVERNAME among the subfields in `length` bytes at
// `subfields`. True when there is one.
bool find_receiver(const uint8_t* subfields, size_t length, std::string& receiver) {
  bool found = false;
  walk_subfields(subfields, length, [&](uint16_t id, std::string_view data) {
    if (id == jam_subfield::RECEIVERNAME && !found) {
      receiver.assign(data);
      found = true;
    }
  });
  return found;
}

// Reads the header of one index record; `receiver` becomes its
// RECEIVERNAME. `next` is the header offset of the following record: the
// subfields end there at most (as for read_stored_message), and
// `cut_short` tells that they claimed more.
Look look_at(HeaderWindow& window, const JamIndexRecord& record, uint32_t next, std::string& receiver,
             bool& cut_short) {
  receiver.clear();
  cut_short = false;
  if (record.empty()) return Look::gone;
  const uint64_t offset = record.header_offset;
  const uint8_t* fixed = offset >= JAM_BASE_HEADER_SIZE ? window.bytes(offset, JAM_MESSAGE_HEADER_SIZE) : nullptr;
  JamMessageHeader header;
  if (fixed == nullptr || !decode_message_header(fixed, header)) return Look::damaged;
  if (header.attribute & jam_attr::DELETED) return Look::gone;
  const uint64_t start = offset + JAM_MESSAGE_HEADER_SIZE;
  uint64_t bound = window.file_length();
  if (next != JAM_NONE && next >= start && next < bound) bound = next;
  bound = std::min<uint64_t>(bound, start + MAX_SUBFIELD_BYTES);
  const uint64_t end = std::min<uint64_t>(start + header.subfield_len, bound);
  cut_short = end < start + header.subfield_len;
  const size_t length = static_cast<size_t>(end - start);
  const size_t first = std::min(length, HEADER_WINDOW);
  const uint8_t* subfields = window.bytes(start, first);
  if (subfields == nullptr) return Look::damaged;
  if (find_receiver(subfields, first, receiver) || first == length) return Look::live;
  std::vector<uint8_t> whole;
  if (!window.read_apart(start, length, whole)) return Look::damaged;
  find_receiver(whole.data(), whole.size(), receiver);
  return Look::live;
}

void add_matches(const std::vector<std::string>& names, std::string& receiver, uint32_t number,
                 JamScanOutcome& outcome) {
  strip_control_chars(receiver);
  for (const std::string& name : names) {
    if (equal_nocase(name, receiver)) outcome.found.push_back(number);
  }
}

// Walks index records from `slot` on, in windows. False when the index
// cannot be read as far as it reached at the start.
bool walk_index(File& index, HeaderWindow& headers, uint32_t base_number, uint64_t slot, uint64_t slots,
                const std::vector<std::string>& names, JamScanOutcome& outcome) {
  const uint64_t window = std::min<uint64_t>(INDEX_WINDOW_RECORDS, slots - slot);
  std::vector<uint8_t> records((window + 1) * JAM_INDEX_RECORD_SIZE);
  std::string receiver;
  while (slot < slots) {
    const uint64_t count = std::min<uint64_t>(INDEX_WINDOW_RECORDS, slots - slot);
    // One record more than the window, for the offset of the next header.
    const long got =
        index.read_once_at(slot * JAM_INDEX_RECORD_SIZE, records.data(), (count + 1) * JAM_INDEX_RECORD_SIZE);
    if (got < static_cast<long>(count * JAM_INDEX_RECORD_SIZE)) return false;
    const uint64_t held = static_cast<uint64_t>(got) / JAM_INDEX_RECORD_SIZE;
    for (uint64_t i = 0; i < count; ++i) {
      const JamIndexRecord record = decode_index_record(records.data() + i * JAM_INDEX_RECORD_SIZE);
      const uint32_t next =
          i + 1 < held ? decode_index_record(records.data() + (i + 1) * JAM_INDEX_RECORD_SIZE).header_offset : JAM_NONE;
      bool cut_short = false;
      const Look look = look_at(headers, record, next, receiver, cut_short);
      if (look == Look::damaged || cut_short) ++outcome.damaged;
      if (look != Look::live) continue;
      ++outcome.scanned;
      add_matches(names, receiver, base_number + static_cast<uint32_t>(slot + i), outcome);
    }
    slot += count;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> jam_lastread(const std::string& base, const std::vector<std::string>& names,
                                     const std::string& jam_user) {
  std::vector<uint32_t> wanted;
  if (!jam_user.empty()) {
    wanted.push_back(jam_crc(jam_user));
  } else {
    for (const std::string& name : names) wanted.push_back(jam_crc(name));
  }
  bool missing = false;
  std::string name;
  File file = open_for_reading(base, ".jlr", missing, name);
  if (!file.is_open() || wanted.empty()) return std::nullopt;
  // The record of the earliest name wins, wherever it stands in the file.
  size_t best = wanted.size();
  uint32_t position = 0;
  const uint64_t length = static_cast<uint64_t>(std::max<int64_t>(length_at_open(file), 0));
  // A window one record longer than the file ends with its first read.
  std::vector<uint8_t> records(std::min<uint64_t>(LASTREAD_WINDOW_RECORDS, length / JAM_LASTREAD_RECORD_SIZE + 1) *
                               JAM_LASTREAD_RECORD_SIZE);
  for (uint64_t at = 0; best != 0;) {
    const long got = file.read_once_at(at, records.data(), records.size());
    if (got <= 0) break;
    const size_t count = static_cast<size_t>(got) / JAM_LASTREAD_RECORD_SIZE;
    for (size_t i = 0; i < count; ++i) {
      const JamLastreadRecord record = decode_lastread_record(records.data() + i * JAM_LASTREAD_RECORD_SIZE);
      if (record.user_crc == JAM_NONE && record.user_id == JAM_NONE) continue;  // a deleted record
      const size_t rank = static_cast<size_t>(std::find(wanted.begin(), wanted.end(), record.user_crc) - wanted.begin());
      if (rank < best) {
        best = rank;
        position = record.last_read_msg;
      }
    }
    if (static_cast<size_t>(got) < records.size()) break;
    at += static_cast<uint64_t>(got);
  }
  if (best == wanted.size()) return std::nullopt;
  return position;
}

int16_t jam_scan_personal(const std::string& base, const std::vector<std::string>& names, bool from_lastread,
                          const std::string& jam_user, JamScanOutcome& outcome) {
  outcome = JamScanOutcome{};
  bool missing = false;
  std::string header_name;
  File header_file = open_for_reading(base, ".jhr", missing, header_name);
  if (missing) return msg_fail(ERR_NO_ENTRY);
  const int64_t header_length = length_at_open(header_file);
  if (header_length < 0) return scan_failed(header_file, header_name);
  // The fixed header comes with the first window, which mostly holds the
  // first message headers too.
  HeaderWindow headers(header_file, static_cast<uint64_t>(header_length));
  const uint8_t* fixed = headers.bytes(0, JAM_BASE_HEADER_SIZE);
  JamBaseHeader header;
  if (fixed == nullptr || !decode_base_header(fixed, header)) return scan_failed(header_file, header_name);
  const uint32_t base_number = header.base_msg_num == 0 ? 1 : header.base_msg_num;
  std::string index_name;
  File index = open_for_reading(base, ".jdx", missing, index_name);
  if (missing) {
    outcome.empty = true;
    return 0;
  }
  const int64_t index_length = length_at_open(index);
  if (index_length < 0) return scan_failed(index, index_name);
  if (index_length % JAM_INDEX_RECORD_SIZE != 0) ++outcome.damaged;
  const uint64_t slots = std::min<uint64_t>(static_cast<uint64_t>(index_length) / JAM_INDEX_RECORD_SIZE,
                                            uint64_t{MSG_NEXT} - base_number);
  if (slots == 0) {
    outcome.empty = true;
    return 0;
  }
  const std::optional<uint32_t> lastread = from_lastread ? jam_lastread(base, names, jam_user) : std::nullopt;
  const uint64_t first_new = lastread ? uint64_t{*lastread} + 1 : 0;
  const uint64_t slot = first_new > base_number ? first_new - base_number : 0;
  if (slot >= slots) {
    outcome.nothing_new = true;
    return 0;
  }
  outcome.counted = "messages";
  if (!walk_index(index, headers, base_number, slot, slots, names, outcome)) return scan_failed(index, index_name);
  return 0;
}

int16_t jam_scan_area(const std::string& base, const PersonalScanRequest& request, PersonalScan& scan) {
  if (jam_scan_personal(base, request.names, request.from_lastread, request.lastread_user, scan) == 0) return 0;
  if (last_msg_error == ERR_NO_ENTRY) {
    scan = PersonalScan{};
    scan.empty = true;
    return 0;
  }
  scan.failure = ScanFailure::unreadable;
  return -1;
}

}  // namespace tavo
