// The *.MSG store's temporary files: the names new messages are written
// under and deleted messages are renamed to, and what an open of the area
// does with those a process left behind when it ended (see the opening
// comment of msg_store_data.h).
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "msg/msg_store_data.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace tavo {

namespace {

constexpr std::string_view NEW_PREFIX = ".tavo-new-";
constexpr std::string_view ASIDE_PREFIX = ".tavo-aside-";
constexpr uint32_t MAX_PUT_BACK_TRIES = 1000;

enum class TemporaryKind { new_message, aside };

struct TemporaryName {
  TemporaryKind kind;
  uint64_t pid;
  uint64_t value;  // the serial of a new message, the number of an aside file
};

std::string name_of(std::string_view prefix, uint64_t value) {
  std::string name(prefix);
  name += std::to_string(current_process_id());
  name += '-';
  name += std::to_string(value);
  return name;
}

// Reads "<digits>" from `text` at `at` into `value`; false without digits.
bool read_number(std::string_view text, size_t& at, uint64_t& value) {
  const char* begin = text.data() + at;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end == begin) return false;
  at += static_cast<size_t>(end - begin);
  return true;
}

// "<prefix><pid>-<value>" exactly, or nothing.
std::optional<TemporaryName> parse_name(std::string_view name) {
  TemporaryName parsed{};
  std::string_view prefix;
  if (name.substr(0, NEW_PREFIX.size()) == NEW_PREFIX) {
    parsed.kind = TemporaryKind::new_message;
    prefix = NEW_PREFIX;
  } else if (name.substr(0, ASIDE_PREFIX.size()) == ASIDE_PREFIX) {
    parsed.kind = TemporaryKind::aside;
    prefix = ASIDE_PREFIX;
  } else {
    return std::nullopt;
  }
  size_t at = prefix.size();
  if (!read_number(name, at, parsed.pid) || at >= name.size() || name[at++] != '-' ||
      !read_number(name, at, parsed.value) || at != name.size()) {
    return std::nullopt;
  }
  return parsed;
}

bool left_by_an_ended_process(const TemporaryName& name) {
  return name.pid != current_process_id() && !process_running(name.pid);
}

// An aside file whose name says which message it was.
bool names_a_message(const TemporaryName& name) {
  return name.kind == TemporaryKind::aside && name.value != 0 && name.value < MSG_NEXT;
}

}  // namespace

std::string new_message_temp_name() {
  static uint64_t serial = 0;
  return name_of(NEW_PREFIX, ++serial);
}

std::string aside_name(uint32_t number) { return name_of(ASIDE_PREFIX, number); }

bool has_temporary_prefix(std::string_view name) {
  return name.substr(0, NEW_PREFIX.size()) == NEW_PREFIX || name.substr(0, ASIDE_PREFIX.size()) == ASIDE_PREFIX;
}

bool put_back_message(AreaHandle* area, const std::string& from, uint32_t number) {
  MsgAreaData& data = msg_area_data(area);
  for (uint32_t tries = 0; number != 0 && tries < MAX_PUT_BACK_TRIES; ++tries, number = number_after(number)) {
    if (msg_number_taken(data, number)) continue;
    if (rename_no_replace(from, msg_file_path(data, number))) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

void tidy_temporaries(AreaHandle* area, const std::vector<std::string>& names, bool writing) {
  const std::string& directory = msg_area_data(area).path;
  bool put_back = false;
  for (const std::string& name : names) {
    std::optional<TemporaryName> parsed = parse_name(name);
    if (!parsed || !left_by_an_ended_process(*parsed)) continue;
    if (parsed->kind == TemporaryKind::new_message) {
      // Never given a number: a copy cut off before it was complete.
      if (writing) remove_file(directory + name);
    } else if (names_a_message(*parsed)) {
      put_back = put_back_message(area, directory + name, static_cast<uint32_t>(parsed->value)) || put_back;
    }
  }
  if (put_back) scan_msg_directory(area);
}

bool messages_left_aside(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::optional<TemporaryName> parsed = parse_name(name);
    if (parsed && names_a_message(*parsed) && left_by_an_ended_process(*parsed)) return true;
  }
  return false;
}

}  // namespace tavo
