// Placeholder until the *.MSG store lands.
#include "msgbase/msg_store.h"

#include "platform/filesystem.h"

namespace tavo {

AreaHandle* msg_open_area(const std::string&, uint16_t, uint16_t) {
  last_msg_error = ERR_NO_ENTRY;
  return nullptr;
}

int msg_area_exists(const std::string& path) {
  last_msg_error = ERR_NONE;
  return is_directory(path) ? 1 : 0;
}

}  // namespace tavo
