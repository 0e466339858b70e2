// The library calls of the message base layer and the handle checks. The
// stores are reached through the table of formats (config/formats.h) and
// then through the area's AreaOps.
#include "msgbase/msgbase.h"

namespace tavo {

uint16_t last_msg_error = ERR_NONE;

namespace {
uint16_t library_default_zone = 0;
}

int16_t init_message_base(const MsgBaseParams& params) {
  // `reserved` is not examined and `sharing` is ignored: file-range locking is always on.
  library_default_zone = params.default_zone;
  return 0;
}

int16_t close_message_base() { return 0; }

uint16_t default_zone() { return library_default_zone; }

bool validate_area(const AreaHandle* area) {
  return (area != nullptr && area->id == AREA_HANDLE_ID) || msg_failed(ERR_BAD_HANDLE);
}

bool validate_message(const MessageHandle* message) {
  return (message != nullptr && message->id == MESSAGE_HANDLE_ID && validate_area(message->area)) ||
         msg_failed(ERR_BAD_HANDLE);
}

}  // namespace tavo
