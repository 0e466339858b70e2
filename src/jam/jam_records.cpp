// Encoding and decoding of the JAM records, field by field at the offsets
// of jam_records.h, the attribute mapping and the JAM CRC.
#include "jam/jam_records.h"

#include <array>
#include <cstring>

#include "msgbase/msgbase.h"
#include "platform/coding.h"

namespace tavo {

namespace {

// Moves JAM records between structs and byte buffers, and holds the two lookup tables behind the
// attribute mapping and the CRC. The encoders fill a buffer the caller has already sized, except
// for the subfield one, which grows a vector. The decoders of the fixed header and the message
// header test the four signature bytes first and return false on a mismatch; index and lastread
// records carry no signature, so whatever bytes are there get decoded. Both tables are constants
// and nothing else is shared, so no call depends on an earlier one.
bool has_signature(const uint8_t* in) { return std::memcmp(in, JAM_SIGNATURE, sizeof JAM_SIGNATURE) == 0; }

// The FTS-0001 attribute bits of the message header beside ATTR_PRIVATE,
// ATTR_RECEIVED, ATTR_SENT and ATTR_LOCAL, that JAM has bits for.
constexpr uint32_t FTS_CRASH = 0x0002;
constexpr uint32_t FTS_FILE_ATTACHED = 0x0010;
constexpr uint32_t FTS_IN_TRANSIT = 0x0020;
constexpr uint32_t FTS_ORPHAN = 0x0040;
constexpr uint32_t FTS_KILL_SENT = 0x0080;
constexpr uint32_t FTS_HOLD = 0x0200;
constexpr uint32_t FTS_FILE_REQUEST = 0x0800;
constexpr uint32_t FTS_RECEIPT_REQUEST = 0x1000;
constexpr uint32_t FTS_AUDIT_REQUEST = 0x4000;

struct BitPair {
  uint32_t header_bit;
  uint32_t jam_bit;
};

// One table serves both directions, so a new row changes jam_bits_of, attributes_of and
// mapped_jam_bits together. Each JAM bit stands in one row only, which keeps the way back
// unambiguous.
constexpr BitPair ATTRIBUTE_MAP[] = {
    {ATTR_PRIVATE, jam_attr::PRIVATE},
    {ATTR_RECEIVED, jam_attr::READ},
    {ATTR_SENT, jam_attr::SENT},
    {ATTR_LOCAL, jam_attr::LOCAL},
    {FTS_CRASH, jam_attr::CRASH},
    {FTS_FILE_ATTACHED, jam_attr::FILEATTACH},
    {FTS_IN_TRANSIT, jam_attr::INTRANSIT},
    {FTS_ORPHAN, jam_attr::ORPHAN},
    {FTS_KILL_SENT, jam_attr::KILLSENT},
    {FTS_HOLD, jam_attr::HOLD},
    {FTS_FILE_REQUEST, jam_attr::FILEREQUEST},
    {FTS_RECEIPT_REQUEST, jam_attr::RECEIPTREQ},
    {FTS_AUDIT_REQUEST, jam_attr::CONFIRMREQ},
};

// Entry n is the remainder of byte n after eight shifts, worked out at compile time. For n = 128,
// seven shifts bring the set bit down to 1 and the eighth turns it into 0xEDB88320.
constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

}  // namespace

void encode_base_header(const JamBaseHeader& header, uint8_t* out) {
  using namespace jam_base_offset;
  // Clears the reserved bytes, which the struct does not carry: writing this image over an
  // existing header would wipe what stood there.
  std::memset(out, 0, JAM_BASE_HEADER_SIZE);
  std::memcpy(out + signature, JAM_SIGNATURE, sizeof JAM_SIGNATURE);
  put_u32(out + date_created, header.date_created);
  put_u32(out + mod_counter, header.mod_counter);
  put_u32(out + active_msgs, header.active_msgs);
  put_u32(out + password_crc, header.password_crc);
  put_u32(out + base_msg_num, header.base_msg_num);
  static_assert(reserved + 1000 == JAM_BASE_HEADER_SIZE);
}

bool decode_base_header(const uint8_t* in, JamBaseHeader& header) {
  using namespace jam_base_offset;
  // Tested before any field is assigned, so on false the caller's header is unchanged.
  if (!has_signature(in + signature)) return false;
  header.date_created = get_u32(in + date_created);
  header.mod_counter = get_u32(in + mod_counter);
  header.active_msgs = get_u32(in + active_msgs);
  header.password_crc = get_u32(in + password_crc);
  header.base_msg_num = get_u32(in + base_msg_num);
  return true;
}

// Needs no clearing first: the signature, two 16-bit words and seventeen 32-bit fields cover all
// 76 bytes (4 + 4 + 68).
void encode_message_header(const JamMessageHeader& header, uint8_t* out) {
  using namespace jam_header_offset;
  std::memcpy(out + signature, JAM_SIGNATURE, sizeof JAM_SIGNATURE);
  put_u16(out + revision, header.revision);
  put_u16(out + reserved_word, header.reserved_word);
  put_u32(out + subfield_len, header.subfield_len);
  put_u32(out + times_read, header.times_read);
  put_u32(out + msgid_crc, header.msgid_crc);
  put_u32(out + reply_crc, header.reply_crc);
  put_u32(out + reply_to, header.reply_to);
  put_u32(out + reply_1st, header.reply_1st);
  put_u32(out + reply_next, header.reply_next);
  put_u32(out + date_written, header.date_written);
  put_u32(out + date_received, header.date_received);
  put_u32(out + date_processed, header.date_processed);
  put_u32(out + message_number, header.message_number);
  put_u32(out + attribute, header.attribute);
  put_u32(out + attribute2, header.attribute2);
  put_u32(out + text_offset, header.text_offset);
  put_u32(out + text_length, header.text_length);
  put_u32(out + password_crc, header.password_crc);
  put_u32(out + cost, header.cost);
  static_assert(cost + 4 == JAM_MESSAGE_HEADER_SIZE);
}

bool decode_message_header(const uint8_t* in, JamMessageHeader& header) {
  using namespace jam_header_offset;
  if (!has_signature(in + signature)) return false;
  header.revision = get_u16(in + revision);
  header.reserved_word = get_u16(in + reserved_word);
  // Taken as stored, without a check against the file, so a caller must bound it before reading
  // that many bytes.
  header.subfield_len = get_u32(in + subfield_len);
  header.times_read = get_u32(in + times_read);
  header.msgid_crc = get_u32(in + msgid_crc);
  header.reply_crc = get_u32(in + reply_crc);
  header.reply_to = get_u32(in + reply_to);
  header.reply_1st = get_u32(in + reply_1st);
  header.reply_next = get_u32(in + reply_next);
  header.date_written = get_u32(in + date_written);
  header.date_received = get_u32(in + date_received);
  header.date_processed = get_u32(in + date_processed);
  header.message_number = get_u32(in + message_number);
  header.attribute = get_u32(in + attribute);
  header.attribute2 = get_u32(in + attribute2);
  header.text_offset = get_u32(in + text_offset);
  header.text_length = get_u32(in + text_length);
  header.password_crc = get_u32(in + password_crc);
  header.cost = get_u32(in + cost);
  return true;
}

// Adds 8 bytes plus the data, so 5 bytes of data grow the vector by 13. The message header's
// subfield_len is not touched here. The data must not point into the vector itself, because
// growing it can move its memory.
void append_subfield(std::vector<uint8_t>& out, uint16_t lo_id, std::string_view data) {
  const size_t at = out.size();
  out.resize(at + JAM_SUBFIELD_HEADER_SIZE + data.size());
  // Taken only after the resize, which may have moved the buffer.
  uint8_t* record = out.data() + at;
  put_u16(record + jam_subfield_offset::lo_id, lo_id);
  put_u16(record + jam_subfield_offset::hi_id, 0);
  put_u32(record + jam_subfield_offset::data_length, static_cast<uint32_t>(data.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(record + JAM_SUBFIELD_HEADER_SIZE, data.data(), data.size());
}

void encode_index_record(const JamIndexRecord& record, uint8_t* out) {
  put_u32(out + jam_index_offset::to_crc, record.to_crc);
  put_u32(out + jam_index_offset::header_offset, record.header_offset);
}

JamIndexRecord decode_index_record(const uint8_t* in) {
  return JamIndexRecord{get_u32(in + jam_index_offset::to_crc), get_u32(in + jam_index_offset::header_offset)};
}

void encode_lastread_record(const JamLastreadRecord& record, uint8_t* out) {
  using namespace jam_lastread_offset;
  put_u32(out + user_crc, record.user_crc);
  put_u32(out + user_id, record.user_id);
  put_u32(out + last_read_msg, record.last_read_msg);
  put_u32(out + high_read_msg, record.high_read_msg);
}

JamLastreadRecord decode_lastread_record(const uint8_t* in) {
  using namespace jam_lastread_offset;
  // Filled by position: these reads must follow the declaration order of the struct, and four
  // fields of one type would swap without a compile error.
  return JamLastreadRecord{get_u32(in + user_crc), get_u32(in + user_id), get_u32(in + last_read_msg),
                           get_u32(in + high_read_msg)};
}

// Bits without a row are dropped. FTS_CRASH with FTS_FILE_ATTACHED (0x0012) gives CRASH with
// FILEATTACH (0x2100).
uint32_t jam_bits_of(uint32_t attributes) {
  uint32_t bits = 0;
  for (const BitPair& pair : ATTRIBUTE_MAP) {
    if (attributes & pair.header_bit) bits |= pair.jam_bit;
  }
  return bits;
}

// DELETED and the TYPE bits have no row and vanish here, so a stored JAM word cannot be rebuilt
// from the result alone.
uint32_t attributes_of(uint32_t jam_bits) {
  uint32_t attributes = 0;
  for (const BitPair& pair : ATTRIBUTE_MAP) {
    if (jam_bits & pair.jam_bit) attributes |= pair.header_bit;
  }
  return attributes;
}

// All ones match every row, which yields 0x000731BF. As a mask it separates the bits the mapping
// governs from those, such as DELETED, that it cannot express.
uint32_t mapped_jam_bits() { return jam_bits_of(0xFFFFFFFFu); }

// Names differing only in ASCII case get the same CRC, while accented letters in an 8-bit
// character set stay distinct by case. Empty text returns the start value, which equals JAM_NONE.
uint32_t jam_crc(std::string_view text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + ('a' - 'A'));
    // The low byte of the running value, mixed with the input byte, picks the table entry that
    // stands for eight single-bit steps.
    crc = CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

}  // namespace tavo
