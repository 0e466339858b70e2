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

namespace {

int16_t refused() {
  last_msg_error = ERR_BAD_ARGUMENT;
  return -1;
}

int16_t refuse_write(MessageHandle*, uint16_t, const MessageHeader*, const char*, uint32_t, uint32_t, uint32_t,
                     const char*) {
  return refused();
}
int16_t refuse_kill(AreaHandle*, uint32_t) { return refused(); }
int16_t refuse_attributes(MessageHandle*, uint32_t) { return refused(); }
int16_t refuse_lock(AreaHandle*) { return refused(); }
int16_t refuse_high_water(AreaHandle*, uint32_t) { return refused(); }

// The handle is closed all the same, as the operation's contract says.
int16_t refuse_and_close(MessageHandle* message) {
  if (!validate_message(message)) return -1;
  message->area->ops.close_message(message);
  return refused();
}

}  // namespace

AreaOps read_only_operations(AreaOps ops) {
  ops.write_message = refuse_write;
  ops.kill_message = refuse_kill;
  ops.write_attributes = refuse_attributes;
  ops.kill_open_message = refuse_and_close;
  ops.discard_message = refuse_and_close;
  ops.lock_area = refuse_lock;
  ops.unlock_area = refuse_lock;
  ops.set_high_water = refuse_high_water;
  return ops;
}

bool validate_area(const AreaHandle* area) {
  return (area != nullptr && area->id == AREA_HANDLE_ID) || msg_failed(ERR_BAD_HANDLE);
}

bool validate_message(const MessageHandle* message) {
  return (message != nullptr && message->id == MESSAGE_HANDLE_ID && validate_area(message->area)) ||
         msg_failed(ERR_BAD_HANDLE);
}

}  // namespace tavo
