// Fuzz target: a *.MSG message file made of arbitrary bytes. The bytes
// become <n>.msg in an otherwise empty area directory, which is opened and
// read the way the scanner does (header alone, then sizes, control
// information and text), marked received, walked with MSG_NEXT and
// deleted. Checks: the reported sizes fit the file, a read never reports
// more text than asked for, and the heap stays bounded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/formats.h"
#include "fuzz_support.h"
#include "msgbase/msgbase.h"

using namespace tavo;

namespace {

void read_whole(MessageHandle* message, size_t file_size, const fuzz::MemoryGuard& guard) {
  AreaOps& ops = message->area->ops;
  MessageHeader header;
  ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr);
  uint32_t text_length = ops.text_length(message);
  uint32_t control_length = ops.control_length(message);
  if (text_length > file_size || control_length > file_size + 1) std::abort();
  std::vector<char> text(text_length + 1), control(control_length + 1);
  int32_t got = ops.read_message(message, &header, 0, text_length, text.data(), control_length,
                                 control.data());
  if (got > static_cast<int32_t>(text_length)) std::abort();
  guard.check("read_message");
  if (got >= 0) {
    header.attributes |= ATTR_RECEIVED;
    ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  init_message_base(MsgBaseParams{});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  uint32_t number = input.byte() % 4 + 1;
  bool echo = input.byte() & 1;
  std::string bytes(input.rest());
  fuzz::MemoryGuard guard(size);

  fuzz::clear_scratch();
  const std::string& dir = fuzz::scratch_dir();
  fuzz::write_bytes(dir + "/" + std::to_string(number) + ".msg", bytes);

  uint16_t type = AREA_TYPE_MSG | (echo ? AREA_TYPE_ECHO : 0);
  AreaHandle* area = open_area(dir, AREA_OPEN_EXISTING, type);
  if (area == nullptr) return 0;
  guard.check("open_area");
  AreaOps ops = area->ops;

  if (MessageHandle* message = ops.open_message(area, MSG_OPEN_READ_WRITE, number)) {
    read_whole(message, bytes.size(), guard);
    ops.close_message(message);
  }
  area->current_number = 0;
  for (int step = 0; step < 4; ++step) {
    MessageHandle* message = ops.open_message(area, MSG_OPEN_READ, MSG_NEXT);
    if (message == nullptr) break;
    ops.close_message(message);
  }
  ops.uid_to_number(area, number, UID_EXACT);
  ops.get_high_water(area);
  ops.kill_message(area, number);
  guard.check("kill_message");
  ops.close_area(area);
  guard.check("close_area");
  return 0;
}
