// A temporary *.MSG area for the store tests, with helpers to put files
// into it and to read a message back whole through the area's table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/formats.h"
#include "msgbase/msgbase.h"
#include "msg/msg_store_data.h"
#include "support/temp_dir.h"
#include "stored_message_builder.h"

namespace tavo::test {

struct ReadBack {
  int32_t result = -1;
  MessageHeader header;
  std::string control;
  std::string text;
};

class MsgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{0, 0, 0}); }

  std::string path(const std::string& name) const { return dir.file(name); }
  void put(const std::string& name, const std::string& bytes) const { write_file(path(name), bytes); }
  void put(const std::string& name, const StoredMessage& message) const { put(name, message.bytes()); }
  std::string bytes_of(const std::string& name) const { return read_file(path(name)); }

  AreaHandle* open(uint16_t type = AREA_TYPE_MSG, uint16_t mode = AREA_OPEN_EXISTING) const {
    return open_area(dir.path(), mode, type);
  }

  static std::vector<uint32_t> numbers(AreaHandle* area) {
    return msg_area_data(area).numbers;
  }

  // Opens message `number` and reads header, control information and the
  // whole text in one call, sized by control_length and text_length.
  static ReadBack read_whole(AreaHandle* area, uint32_t number) {
    ReadBack back;
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, number);
    if (message == nullptr) return back;
    const uint32_t control_size = area->ops.control_length(message);
    const uint32_t text_size = area->ops.text_length(message);
    std::vector<char> control(control_size + 1, '\x7F');
    std::vector<char> text(text_size + 1, '\x7F');
    back.result = area->ops.read_message(message, &back.header, 0, text_size + 1, text.data(),
                                         control_size, control.data());
    if (back.result >= 0) {
      back.text.assign(text.data(), static_cast<size_t>(back.result));
      back.control = control.data();
    }
    area->ops.close_message(message);
    return back;
  }

  // Writes a new message (number 0) with one write, or two when `rest` is
  // given. Its number, which it gets when it is closed; 0 on failure.
  static uint32_t write_new(AreaHandle* area, const MessageHeader& header, const std::string& control,
                            const std::string& text, const std::string& rest = "") {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    if (message == nullptr) return 0;
    int16_t ok = area->ops.write_message(message, 0, &header, text.data(),
                                         static_cast<uint32_t>(text.size()),
                                         static_cast<uint32_t>(text.size() + rest.size()),
                                         static_cast<uint32_t>(control.size() + 1), control.c_str());
    if (ok == 0 && !rest.empty()) {
      ok = area->ops.write_message(message, 1, nullptr, rest.data(), static_cast<uint32_t>(rest.size()),
                                   0, 0, nullptr);
    }
    if (area->ops.close_message(message) != 0) return 0;
    return ok == 0 ? area->current_number : 0;
  }

  static bool running_as_root() { return ::geteuid() == 0; }

  TempDir dir;
};

// A plain stored message of `body_size` bytes of body.
inline StoredMessage plain_message(const std::string& body = std::string("Hello\r\0", 7)) {
  StoredMessage message;
  message.body = body;
  return message;
}

}  // namespace tavo::test
