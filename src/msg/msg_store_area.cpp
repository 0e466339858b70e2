// The *.MSG store's area operations: opening and closing an area, reading
// its directory, deleting messages by number, and the number/UID lookups
// (a message's UID is its number here). Opening an area also deals with the
// temporary files runs that ended left in it (msg_temporary_files.cpp),
// unless it is opened read-only: then a message a deletion left aside
// makes the open fail (ERR_REPAIR_DUE), and nothing is touched.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>

#include "msg/msg_store.h"
#include "msg/msg_store_data.h"
#include "platform/directory_cache.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

constexpr AreaOps MSG_STORE_OPS = {
    .close_area = msg_close_area,
    .open_message = msg_open_message,
    .close_message = msg_close_message,
    .read_message = msg_read_message,
    .write_message = msg_write_message,
    .kill_message = msg_kill_message,
    .write_attributes = msg_write_attributes,
    .kill_open_message = msg_kill_open_message,
    .discard_message = msg_discard_message,
    .lock_area = msg_lock_area,
    .unlock_area = msg_unlock_area,
    .set_position = msg_set_position,
    .get_position = msg_get_position,
    .number_to_uid = msg_number_to_uid,
    .uid_to_number = msg_uid_to_number,
    .get_high_water = msg_get_high_water,
    .set_high_water = msg_set_high_water,
    .text_length = msg_text_length,
    .control_length = msg_control_length,
};
bool ends_with_msg(std::string_view name) {
  const size_t n = name.size();
  return n > 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'm' && (name[n - 2] | 0x20) == 's' &&
         (name[n - 1] | 0x20) == 'g';
}

// A name msg_number_of_name accepted is "N.msg" itself when its extension
// is in lower case (the digits carry no leading zero).
bool is_canonical_name(std::string_view name) { return name.substr(name.size() - 4) == ".msg"; }

AreaHandle* open_area_unguarded(const std::string& given, uint16_t mode, uint16_t type) {
  std::string path;
  EntryType kind = find_entry(given, path);
  const bool creating = mode == AREA_OPEN_CREATE || mode == AREA_OPEN_CREATE_IF_MISSING;
  const bool read_only = mode == AREA_OPEN_READ_ONLY;
  if (kind == EntryType::missing) {
    if (!creating) {
      msg_fail(ERR_NO_ENTRY);
      return nullptr;
    }
    if (!make_directory(path)) {
      msg_fail(ERR_NO_ENTRY, errno, path);
      return nullptr;
    }
  } else if (kind != EntryType::directory) {
    msg_fail(ERR_BAD_FILE, ENOTDIR, path);
    return nullptr;
  }

  auto area = std::make_unique<AreaHandle>();
  auto data = std::make_unique<MsgAreaData>();
  data->path = path.empty() ? "./" : path;
  if (data->path.back() != '/') data->path += '/';
  area->id = AREA_HANDLE_ID;
  area->record_length = sizeof(AreaHandle);
  area->echo = (type & AREA_TYPE_ECHO) ? 1 : 0;
  area->high_water = ALL_ONES;
  area->store = std::move(data);
  std::vector<std::string> temporaries;
  // An area opened to be written in is read as it is now; one opened to be
  // read may be read from the run's listing of its directory.
  const bool reading = mode == AREA_OPEN_EXISTING || read_only;
  if (!scan_msg_directory(area.get(), &temporaries, !reading)) return nullptr;
  if (read_only && messages_left_aside(temporaries)) {
    last_msg_error = ERR_REPAIR_DUE;
    return nullptr;
  }
  // A read-only open leaves whatever it finds where it is.
  if (!read_only && !temporaries.empty()) tidy_temporaries(area.get(), temporaries, creating);
  area->store_type = 0;
  area->header_length = MESSAGE_HEADER_SIZE;
  area->read_only = read_only ? 1 : 0;
  area->ops = read_only ? read_only_operations(MSG_STORE_OPS) : MSG_STORE_OPS;
  last_msg_error = ERR_NONE;
  return area.release();
}

}  // namespace

std::optional<uint32_t> msg_number_of_name(std::string_view name) {
  if (!ends_with_msg(name)) return std::nullopt;
  const size_t digits = name.size() - 4;
  if (name[0] < '1' || name[0] > '9' || digits > 10) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  if (value >= MSG_NEXT) return std::nullopt;  // would read as a special number
  return static_cast<uint32_t>(value);
}

void OddSpellings::set(uint32_t number, std::string_view extension) {
  uint8_t upper = 0;
  for (size_t i = 0; i < 3 && i < extension.size(); ++i) {
    if (extension[i] >= 'A' && extension[i] <= 'Z') upper |= static_cast<uint8_t>(1u << i);
  }
  odd_.push_back(Odd{number, upper});
}

void OddSpellings::settle(const std::vector<uint32_t>& plain) {
  const auto by_number = [](const Odd& a, const Odd& b) { return a.number < b.number; };
  std::stable_sort(odd_.begin(), odd_.end(), by_number);
  const auto same = [](const Odd& a, const Odd& b) { return a.number == b.number; };
  odd_.erase(std::unique(odd_.begin(), odd_.end(), same), odd_.end());
  odd_.erase(std::remove_if(odd_.begin(), odd_.end(),
                            [&](const Odd& odd) { return std::binary_search(plain.begin(), plain.end(), odd.number); }),
             odd_.end());
  odd_.shrink_to_fit();
}

std::vector<OddSpellings::Odd>::const_iterator OddSpellings::find(uint32_t number) const {
  auto at = std::lower_bound(odd_.begin(), odd_.end(), number, [](const Odd& odd, uint32_t n) { return odd.number < n; });
  return at != odd_.end() && at->number == number ? at : odd_.end();
}

bool OddSpellings::has(uint32_t number) const { return find(number) != odd_.end(); }

void OddSpellings::erase(uint32_t number) {
  auto at = find(number);
  if (at != odd_.end()) odd_.erase(at);
}

std::string OddSpellings::extension(uint32_t number) const {
  std::string extension = "msg";
  auto at = find(number);
  if (at == odd_.end()) return extension;
  for (size_t i = 0; i < 3; ++i) {
    if (at->upper & (1u << i)) extension[i] = static_cast<char>(extension[i] - 32);
  }
  return extension;
}

std::string msg_file_path(const MsgAreaData& data, uint32_t number) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  std::string path;
  path.reserve(data.path.size() + static_cast<size_t>(end - digits) + 4);
  path.append(data.path).append(digits, static_cast<size_t>(end - digits)).append(".").append(data.names.extension(number));
  return path;
}

std::optional<std::string> msg_existing_file(const MsgAreaData& data, uint32_t number) {
  const std::string stem = data.path + std::to_string(number) + ".";
  // The eight letter cases of "msg", the usual spellings first.
  for (const char* extension : {"msg", "MSG", "Msg", "mSg", "msG", "MSg", "MsG", "mSG"}) {
    std::string candidate = stem + extension;
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

bool msg_number_taken(const MsgAreaData& data, uint32_t number) {
  return data.names.has(number) || msg_existing_file(data, number).has_value();
}

bool scan_msg_directory(AreaHandle* area, std::vector<std::string>* temporaries, bool fresh) {
  MsgAreaData& data = msg_area_data(area);
  std::vector<uint32_t> numbers, plain;
  OddSpellings names;
  const bool read = run_directory_cache().visit(data.path, fresh, [&](std::string_view name, ListedType type) {
    if (type != ListedType::regular) return;
    if (temporaries != nullptr && has_temporary_prefix(name)) temporaries->emplace_back(name);
    auto number = msg_number_of_name(name);
    if (!number) return;
    // Of two spellings of one number, "N.msg" is taken, else the first listed.
    if (is_canonical_name(name)) {
      plain.push_back(*number);
    } else {
      names.set(*number, name.substr(name.size() - 3));
    }
    numbers.push_back(*number);
  });
  if (!read) return msg_failed(ERR_BAD_FILE, errno, data.path);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::sort(plain.begin(), plain.end());
  names.settle(plain);
  data.numbers = std::move(numbers);
  data.names = std::move(names);
  area->message_count = static_cast<uint32_t>(data.numbers.size());
  if (!data.numbers.empty()) area->high_number = std::max(area->high_number, data.numbers.back());
  return true;
}

AreaHandle* msg_open_area(const std::string& path, uint16_t mode, uint16_t type) {
  try {
    return open_area_unguarded(path, mode, type);
  } catch (const std::bad_alloc&) {
    msg_fail(ERR_NO_MEMORY);
    return nullptr;
  }
}

std::string msg_base_file(const std::string& path) { return resolve_case(path); }

int msg_area_exists(const std::string& path) {
  last_msg_error = ERR_NONE;
  return path_exists(resolve_case(path)) ? 1 : 0;
}

int16_t msg_close_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  MsgAreaData& data = msg_area_data(area);
  if (data.high_water_changed && write_high_water_message(area)) data.high_water_changed = false;
  if (data.open_messages != 0) return msg_fail(ERR_MESSAGES_OPEN);
  area->id = 0;
  std::unique_ptr<AreaHandle> release(area);
  last_msg_error = ERR_NONE;
  return 0;
}

// Deletes what stands under the number now, with the checks of a deletion
// through an open handle: the file is opened (a regular file, not a link)
// and whatever is renamed aside must be that file. A failure is
// ERR_NO_ENTRY unless the message changed or the disk is full; the cause
// stays that of the step that failed.
int16_t msg_kill_message(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return -1;
  if (number == 0 || number >= MSG_NEXT) return msg_fail(ERR_NO_ENTRY);
  const uint32_t current = area->current_number;
  MessageHandle* message = msg_open_message(area, MSG_OPEN_READ_WRITE, number);
  area->current_number = current;
  if (message == nullptr || msg_kill_open_message(message) == -1) {
    if (last_msg_error != ERR_MESSAGE_CHANGED && last_msg_error != ERR_NO_DISK_SPACE) last_msg_error = ERR_NO_ENTRY;
    return -1;
  }
  return 0;
}

void forget_message(AreaHandle* area, uint32_t number) {
  MsgAreaData& data = msg_area_data(area);
  auto at = std::lower_bound(data.numbers.begin(), data.numbers.end(), number);
  if (at != data.numbers.end() && *at == number) data.numbers.erase(at);
  data.names.erase(number);
  area->message_count = static_cast<uint32_t>(data.numbers.size());
  if (number == area->high_number) area->high_number = data.numbers.empty() ? 0 : data.numbers.back();

  const uint32_t mark = msg_get_high_water(area);
  if (mark != 0 && mark != ALL_ONES && number <= mark) msg_set_high_water(area, number - 1);
}

int16_t msg_lock_area(AreaHandle* area) {
  if (!validate_area(area) || !scan_msg_directory(area)) return -1;
  last_msg_error = ERR_NONE;
  return 0;
}

int16_t msg_unlock_area(AreaHandle* area) {
  if (!validate_area(area)) return -1;
  last_msg_error = ERR_NONE;
  return 0;
}

uint32_t msg_number_to_uid(AreaHandle* area, uint32_t number) {
  if (!validate_area(area)) return ALL_ONES;
  last_msg_error = ERR_NONE;
  return number;
}

uint32_t msg_uid_to_number(AreaHandle* area, uint32_t uid, uint16_t how) {
  if (!validate_area(area)) return ALL_ONES;
  last_msg_error = ERR_NONE;
  // The numbers are kept sorted and unique.
  MsgAreaData& data = msg_area_data(area);
  std::vector<uint32_t>& numbers = data.numbers;
  auto at = std::lower_bound(numbers.begin(), numbers.end(), uid);
  if (at != numbers.end() && *at == uid) {
    // The list may come from a listing read earlier in the run: a message
    // asked for by its UID is looked for on disk, and one deleted since is
    // no longer listed.
    if (how != UID_EXACT || path_exists(msg_file_path(data, uid))) return uid;
    numbers.erase(at);
    data.names.erase(uid);
    area->message_count = static_cast<uint32_t>(numbers.size());
    last_msg_error = ERR_NO_ENTRY;
    return 0;
  }
  if (how == UID_NEXT && at != numbers.end()) return *at;
  if (how == UID_PREVIOUS && at != numbers.begin()) return *(at - 1);
  msg_fail(ERR_NO_ENTRY);
  return 0;
}

}  // namespace tavo
