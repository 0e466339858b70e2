// Shared pieces of the JAM store tests: short-hands for writing and
// reading messages through the store, and a builder that makes bases byte
// by byte from the record tables, without the store's own encoders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/msgbase.h"
#include "support/temp_dir.h"

namespace tavo::jam_test {

using test::TempDir;

std::string file_bytes(const std::string& path);
uint32_t u32_at(const std::string& bytes, size_t offset);

AreaHandle* open_jam(const std::string& base, uint16_t mode = AREA_OPEN_EXISTING);

MessageHeader make_header(const std::string& from, const std::string& to, const std::string& subject,
                          uint32_t attributes = 0);
// One message as the transfer writes a copy: a first write with header,
// control information and `first` text, appends of `pieces`, then the close.
int16_t add_message(AreaHandle* area, const MessageHeader& header, const std::string& control,
                    const std::string& first, const std::vector<std::string>& pieces = {});

// A stored message read back whole through the store.
struct ReadBack {
  bool opened = false;
  MessageHeader header;
  std::string control;
  std::string text;
};
ReadBack read_back(AreaHandle* area, uint32_t number);

// ---- A base from the tables ----
struct RawSubfield {
  uint16_t id;
  std::string data;
};

struct RawMessage {
  std::vector<RawSubfield> subfields;
  std::string text;
  uint32_t attribute = 0x01000010;  // SENT | TYPEECHO, as a tosser writes echomail
  uint32_t date_written = 946728000;  // 2000-01-01 12:00:00
  uint32_t msgid_crc = 0xFFFFFFFF;
  // Overrides for damaged bases (none: the value that fits).
  std::optional<uint32_t> subfield_len, text_offset, text_length, to_crc;
  std::optional<uint32_t> header_offset;  // in the index record
  bool signature = true;
};

struct RawLastread {
  uint32_t user_crc, user_id, last_read, high_read;
};

struct RawJam {
  uint32_t base_msg_num = 1;
  std::optional<uint32_t> active_msgs;  // none: the number of messages
  uint32_t mod_counter = 0;
  std::vector<RawMessage> messages;
  std::vector<RawLastread> lastread;
  bool write_lastread = true;

  void write(const std::string& base) const;
};

// A message to `to` from `from` with text "text of <subject>\r".
RawMessage raw_message(const std::string& from, const std::string& to, const std::string& subject);

}  // namespace tavo::jam_test
