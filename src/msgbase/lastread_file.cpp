// Reading lastread files (see lastread_file.h).
#include "msgbase/lastread_file.h"

#include <cerrno>

#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

// Opens the lastread file: `path`, else the name in another letter case
// the directory's listing has. Only a plain file is opened (a named pipe
// would keep the open waiting); a name that leads to anything else, or
// cannot be opened for another reason than its absence, means no lastread
// file.
File open_lastread(const std::string& path) {
  std::string found;
  return open_any_case(path, found,
                       [](const std::string& name) { return File::open(name, OpenMode::read, OPEN_REGULAR_ONLY); });
}

}  // namespace

bool read_lastread_value(const std::string& path, size_t width, uint32_t& value) {
  File file = open_lastread(path);
  if (!file.is_open()) return false;
  uint8_t bytes[4];
  if (width > sizeof bytes || file.read(bytes, width) != static_cast<long>(width)) return false;
  value = width == 2 ? get_u16(bytes) : get_u32(bytes);
  return true;
}

}  // namespace tavo
