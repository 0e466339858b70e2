// Builds *.MSG files byte by byte from the FTS-0001 stored-message layout,
// independently of the store's own writer, so the reader is checked
// against files as other programs write them.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::test {

struct StoredMessage {
  // Text fields are written as given (up to the field width), then zeros;
  // a test can put garbage behind a NUL or fill a field completely.
  std::string from = "Sender";
  std::string to = "Addressee";
  std::string subject = "Subject";
  std::string date = "15 Jan 24  10:00:00";
  uint16_t times_read = 0, dest_node = 0, orig_node = 0, cost = 0, orig_net = 0, dest_net = 0;
  uint16_t written_date = 0, written_time = 0, arrived_date = 0, arrived_time = 0;
  uint16_t reply_to = 0, attribute = 0, next_reply = 0;
  std::string body;

  std::string bytes() const {
    std::string out;
    field(out, from, 36);
    field(out, to, 36);
    field(out, subject, 72);
    field(out, date, 20);
    for (uint16_t word : {times_read, dest_node, orig_node, cost, orig_net, dest_net, written_date,
                          written_time, arrived_date, arrived_time, reply_to, attribute, next_reply}) {
      out.push_back(static_cast<char>(word & 0xFF));
      out.push_back(static_cast<char>(word >> 8));
    }
    return out + body;  // 190 bytes of header, then the body
  }

 private:
  static void field(std::string& out, const std::string& text, size_t width) {
    std::string value = text.substr(0, width);
    value.resize(width, '\0');
    out += value;
  }
};

}  // namespace tavo::test
