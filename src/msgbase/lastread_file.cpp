// Reading lastread files (see lastread_file.h).
#include "msgbase/lastread_file.h"

#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {

bool read_lastread_value(const std::string& path, const std::string& usual, size_t width, uint32_t& value) {
  std::string found;
  // A named pipe would keep the open waiting: only a plain file is read.
  if (find_entry(path, usual, found) != EntryType::regular) return false;
  File file = File::open(found, OpenMode::read, OPEN_REGULAR_ONLY);
  if (!file.is_open()) return false;
  uint8_t bytes[4];
  if (width > sizeof bytes || file.read(bytes, width) != static_cast<long>(width)) return false;
  value = width == 2 ? get_u16(bytes) : get_u32(bytes);
  return true;
}

}  // namespace tavo
