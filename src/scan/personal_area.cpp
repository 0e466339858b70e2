// Opening the personal area once per scan, and knowing it again in the
// area list (see personal_area.h).
#include "scan/personal_area.h"

#include <optional>

#include "config/formats.h"
#include "platform/filesystem.h"
#include "report/fatal.h"
#include "scan/store_failure.h"

namespace tavo {

namespace {

bool holding = false;
AreaHandle* held = nullptr;

// The file that stands for the base at `path` of base type `type`.
std::string base_file(const std::string& path, int32_t type) { return format_of_type(type).base_file(path); }

// A base's length changes with every message written; its file stays.
bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The personal area's file, looked up once it exists: every area of its
// type is compared with it, and the file stays the same for the run.
struct KnownPersonal {
  std::string path;
  int32_t type = 0;
  FileIdentity identity;
};
std::optional<KnownPersonal> known_personal;

std::optional<FileIdentity> personal_identity() {
  if (known_personal && known_personal->path == settings.personal_area_path &&
      known_personal->type == settings.personal_area_type) {
    return known_personal->identity;
  }
  std::optional<FileIdentity> identity =
      path_identity(base_file(settings.personal_area_path, settings.personal_area_type));
  if (identity) known_personal = KnownPersonal{settings.personal_area_path, settings.personal_area_type, *identity};
  return identity;
}

}  // namespace

AreaHandle* use_personal_area(const std::string& failure) {
  if (held != nullptr) return held;
  AreaHandle* area = open_area(settings.personal_area_path, AREA_OPEN_CREATE_IF_MISSING,
                               static_cast<uint16_t>(settings.personal_area_type));
  if (area == nullptr) fatal_error(failure, store_cause());
  if (holding) held = area;
  return area;
}

bool done_with_personal_area(AreaHandle* area) {
  if (area == held) return true;
  return area->ops.close_area(area) != -1;
}

void hold_personal_area() { holding = true; }

bool release_personal_area() {
  holding = false;
  AreaHandle* area = held;
  held = nullptr;
  return area == nullptr || area->ops.close_area(area) != -1;
}

bool is_personal_area(const AreaEntry& entry) {
  if (entry.type != settings.personal_area_type) return false;
  std::optional<FileIdentity> personal = personal_identity();
  // While there is no personal area the area's files are not looked up.
  std::optional<FileIdentity> area =
      personal ? path_identity(base_file(entry.path, entry.type)) : std::nullopt;
  if (personal && area) return same_file(*personal, *area);
  return equal_nocase(entry.path, settings.personal_area_path);
}

}  // namespace tavo
