// Placeholder until the Squish store lands.
#include "squish/squish_area.h"

#include "platform/filesystem.h"

namespace tavo {

AreaHandle* squish_open_area(const std::string&, uint16_t, uint16_t) {
  last_msg_error = ERR_NO_ENTRY;
  return nullptr;
}

int squish_area_exists(const std::string& base) {
  return path_exists(base + ".sqd") && path_exists(base + ".sqi") ? 1 : 0;
}

}  // namespace tavo
