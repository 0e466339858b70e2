// The records of a JAM message base and their encoding: the fixed header
// at the start of the header file (.jhr), the message header with its
// subfields, the index record (.jdx), the lastread record (.jlr), the
// attribute bits and the JAM CRC of names and message ids.
//
// All numbers are little-endian and every record is encoded and decoded
// field by field at the offsets named below, in the order of the format's
// tables. The decoders do no bounds checks: callers check lengths first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.h"

namespace tavo {

// "JAM\0", the first four bytes of the fixed header and of every message header.
constexpr uint8_t JAM_SIGNATURE[4] = {'J', 'A', 'M', 0};
constexpr uint32_t JAM_NONE = 0xFFFFFFFFu;  // an index field with nothing behind it

// ---- The fixed header: offset 0 of the .jhr, 1024 bytes ----
constexpr size_t JAM_BASE_HEADER_SIZE = 1024;
namespace jam_base_offset {
constexpr size_t signature = 0;
constexpr size_t date_created = 4;
constexpr size_t mod_counter = 8;
constexpr size_t active_msgs = 12;
constexpr size_t password_crc = 16;
constexpr size_t base_msg_num = 20;
constexpr size_t reserved = 24;  // 1000 bytes, kept as found
}  // namespace jam_base_offset

struct JamBaseHeader {
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t password_crc = JAM_NONE;
  uint32_t base_msg_num = 1;
};

// Writes the 1024 bytes of a new base (reserved bytes zero).
void encode_base_header(const JamBaseHeader& header, uint8_t* out);
// Reads 1024 bytes; false when the signature is not "JAM\0".
bool decode_base_header(const uint8_t* in, JamBaseHeader& header);

// ---- The message header: 76 fixed bytes, then SubfieldLen bytes of subfields ----
constexpr size_t JAM_MESSAGE_HEADER_SIZE = 76;
constexpr uint16_t JAM_REVISION = 1;
namespace jam_header_offset {
constexpr size_t signature = 0;
constexpr size_t revision = 4;
constexpr size_t reserved_word = 6;
constexpr size_t subfield_len = 8;
constexpr size_t times_read = 12;
constexpr size_t msgid_crc = 16;
constexpr size_t reply_crc = 20;
constexpr size_t reply_to = 24;
constexpr size_t reply_1st = 28;
constexpr size_t reply_next = 32;
constexpr size_t date_written = 36;
constexpr size_t date_received = 40;
constexpr size_t date_processed = 44;
constexpr size_t message_number = 48;
constexpr size_t attribute = 52;
constexpr size_t attribute2 = 56;
constexpr size_t text_offset = 60;
constexpr size_t text_length = 64;
constexpr size_t password_crc = 68;
constexpr size_t cost = 72;
}  // namespace jam_header_offset

struct JamMessageHeader {
  uint16_t revision = JAM_REVISION;
  uint16_t reserved_word = 0;
  uint32_t subfield_len = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = JAM_NONE;
  uint32_t reply_crc = JAM_NONE;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date_written = 0;
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t text_offset = 0;
  uint32_t text_length = 0;
  uint32_t password_crc = JAM_NONE;
  uint32_t cost = 0;
};

void encode_message_header(const JamMessageHeader& header, uint8_t* out);  // 76 bytes
// Reads 76 bytes; false when the signature is not "JAM\0".
bool decode_message_header(const uint8_t* in, JamMessageHeader& header);

// ---- Subfields: LoID (2), HiID (2), datlen (4), then datlen bytes ----
constexpr size_t JAM_SUBFIELD_HEADER_SIZE = 8;
namespace jam_subfield_offset {
constexpr size_t lo_id = 0;
constexpr size_t hi_id = 2;
constexpr size_t data_length = 4;
}  // namespace jam_subfield_offset

namespace jam_subfield {
constexpr uint16_t OADDRESS = 0;
constexpr uint16_t DADDRESS = 1;
constexpr uint16_t SENDERNAME = 2;
constexpr uint16_t RECEIVERNAME = 3;
constexpr uint16_t MSGID = 4;
constexpr uint16_t REPLYID = 5;
constexpr uint16_t SUBJECT = 6;
constexpr uint16_t PID = 7;
constexpr uint16_t TRACE = 8;
constexpr uint16_t FTSKLUDGE = 2000;
constexpr uint16_t SEENBY2D = 2001;
constexpr uint16_t PATH2D = 2002;
constexpr uint16_t FLAGS = 2003;
constexpr uint16_t TZUTCINFO = 2004;
}  // namespace jam_subfield

struct JamSubfield {
  uint16_t lo_id = 0;
  uint16_t hi_id = 0;
  std::string data;
};

// Appends the encoded subfield to `out`.
void append_subfield(std::vector<uint8_t>& out, uint16_t lo_id, std::string_view data);

// Walks the subfields in `length` bytes at `in`, calling `visit(lo_id,
// data)` for each one that lies whole inside them. False when the bytes do
// not end exactly with a subfield (a length that runs past them, or a
// broken subfield header at the end): what follows the last whole subfield
// is not read.
template <typename Visit>
bool walk_subfields(const uint8_t* in, size_t length, Visit visit) {
  size_t at = 0;
  while (at < length) {
    if (length - at < JAM_SUBFIELD_HEADER_SIZE) return false;
    const uint16_t lo_id = get_u16(in + at + jam_subfield_offset::lo_id);
    const uint32_t data_length = get_u32(in + at + jam_subfield_offset::data_length);
    at += JAM_SUBFIELD_HEADER_SIZE;
    if (data_length > length - at) return false;
    visit(lo_id, std::string_view(reinterpret_cast<const char*>(in + at), data_length));
    at += data_length;
  }
  return true;
}

// ---- The index record (.jdx): 8 bytes; record i is message BaseMsgNum + i ----
constexpr size_t JAM_INDEX_RECORD_SIZE = 8;
namespace jam_index_offset {
constexpr size_t to_crc = 0;
constexpr size_t header_offset = 4;
}  // namespace jam_index_offset

struct JamIndexRecord {
  uint32_t to_crc = JAM_NONE;
  uint32_t header_offset = JAM_NONE;
  // Both fields all ones (or no header offset at all): no message here.
  bool empty() const { return header_offset == JAM_NONE; }
};

void encode_index_record(const JamIndexRecord& record, uint8_t* out);  // 8 bytes
JamIndexRecord decode_index_record(const uint8_t* in);

// ---- The lastread record (.jlr): 16 bytes, one per user, in no order ----
constexpr size_t JAM_LASTREAD_RECORD_SIZE = 16;
namespace jam_lastread_offset {
constexpr size_t user_crc = 0;
constexpr size_t user_id = 4;
constexpr size_t last_read_msg = 8;
constexpr size_t high_read_msg = 12;
}  // namespace jam_lastread_offset

struct JamLastreadRecord {
  uint32_t user_crc = 0;
  uint32_t user_id = 0;
  uint32_t last_read_msg = 0;
  uint32_t high_read_msg = 0;
};

void encode_lastread_record(const JamLastreadRecord& record, uint8_t* out);  // 16 bytes
JamLastreadRecord decode_lastread_record(const uint8_t* in);

// ---- Attribute bits ----
namespace jam_attr {
constexpr uint32_t LOCAL = 0x00000001;
constexpr uint32_t INTRANSIT = 0x00000002;
constexpr uint32_t PRIVATE = 0x00000004;
constexpr uint32_t READ = 0x00000008;
constexpr uint32_t SENT = 0x00000010;
constexpr uint32_t KILLSENT = 0x00000020;
constexpr uint32_t HOLD = 0x00000080;
constexpr uint32_t CRASH = 0x00000100;
constexpr uint32_t FILEREQUEST = 0x00001000;
constexpr uint32_t FILEATTACH = 0x00002000;
constexpr uint32_t RECEIPTREQ = 0x00010000;
constexpr uint32_t CONFIRMREQ = 0x00020000;
constexpr uint32_t ORPHAN = 0x00040000;
constexpr uint32_t TYPELOCAL = 0x00800000;
constexpr uint32_t TYPEECHO = 0x01000000;
constexpr uint32_t TYPENET = 0x02000000;
constexpr uint32_t DELETED = 0x80000000;
}  // namespace jam_attr

// The JAM bits of the message-header attribute word (the FTS-0001 bits
// that have a JAM bit; the others, and the scanned bit, have none).
uint32_t jam_bits_of(uint32_t attributes);
// The message-header attribute bits of a JAM attribute word.
uint32_t attributes_of(uint32_t jam_bits);
// Every JAM bit that jam_bits_of can set.
uint32_t mapped_jam_bits();

// ---- The JAM CRC ----
// CRC-32 (reflected polynomial 0xEDB88320, start value all ones, no final
// inversion) of `text` with A-Z taken as a-z; other bytes count as they are.
uint32_t jam_crc(std::string_view text);

}  // namespace tavo
