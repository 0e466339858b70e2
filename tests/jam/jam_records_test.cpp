// The JAM records at their offsets, the attribute mapping and the JAM CRC
// with its check values.
#include <gtest/gtest.h>

#include <vector>

#include "jam/jam_records.h"
#include "msgbase/msgbase.h"
#include "platform/coding.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

// Checks the JAM record encoders and decoders in memory, without any base on disk. Most record
// tests encode values that differ from field to field, read them at fixed offsets with get_u16 and
// get_u32, and only then try the decoder, so an encoder and decoder that share a wrong offset
// don't pass. The CRC is held against constants and against the test support's own version, which
// the raw base builder also relies on. The tests share no state and can run in any order.
TEST(JamCrc, CheckValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  for (const Case& c : {Case{"123456789", 0x340BC6D9u}, Case{"john doe", 0x54FCCA8Fu}, Case{"all", 0xC4E78E22u},
                        Case{"", 0xFFFFFFFFu}}) {
    EXPECT_EQ(jam_crc(c.text), c.crc) << c.text;
    EXPECT_EQ(check_jam_crc(c.text), c.crc) << c.text;
  }
}

TEST(JamCrc, LowerCasesAToZOnly) {
  EXPECT_EQ(jam_crc("John DOE"), 0x54FCCA8Fu);
  // Bytes from 0x80 up count as they are: an upper-case letter of a code
  // page is not folded.
  EXPECT_NE(jam_crc("\x8E"), jam_crc("\x84"));
  // '@' (0x40) and '[' (0x5B) border A-Z. A range one too wide would fold them to 0x60 and 0x7B,
  // and the CRC would no longer match.
  EXPECT_EQ(jam_crc("[@]"), check_jam_crc("[@]"));
  EXPECT_NE(jam_crc("@"), jam_crc("`"));  // the neighbours of A-Z are not moved
}

TEST(JamRecords, FixedHeaderFieldsAtTheirOffsets) {
  // Filled with 0xEE so that the zeros expected from offset 24 on must come from the encoder.
  std::vector<uint8_t> bytes(1024, 0xEE);
  JamBaseHeader header{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
  encode_base_header(header, bytes.data());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("JAM\0", 4));
  EXPECT_EQ(get_u32(bytes.data() + 4), 0x11111111u);
  EXPECT_EQ(get_u32(bytes.data() + 8), 0x22222222u);
  EXPECT_EQ(get_u32(bytes.data() + 12), 0x33333333u);
  EXPECT_EQ(get_u32(bytes.data() + 16), 0x44444444u);
  EXPECT_EQ(get_u32(bytes.data() + 20), 0x55555555u);
  for (size_t i = 24; i < 1024; ++i) ASSERT_EQ(bytes[i], 0) << i;
  JamBaseHeader back;
  ASSERT_TRUE(decode_base_header(bytes.data(), back));
  EXPECT_EQ(back.base_msg_num, 0x55555555u);
  // Breaks only the zero after the three letters: the decoder has to compare all four signature
  // bytes.
  bytes[3] = 1;
  EXPECT_FALSE(decode_base_header(bytes.data(), back));
}

TEST(JamRecords, MessageHeaderFieldsAtTheirOffsets) {
  JamMessageHeader header;
  uint32_t value = 0x01010101;
  // Each 4-byte field gets its own value, in table order from offset 8.
  uint32_t* fields[] = {&header.subfield_len,  &header.times_read,     &header.msgid_crc,   &header.reply_crc,
                        &header.reply_to,      &header.reply_1st,      &header.reply_next,  &header.date_written,
                        &header.date_received, &header.date_processed, &header.message_number, &header.attribute,
                        &header.attribute2,    &header.text_offset,    &header.text_length, &header.password_crc,
                        &header.cost};
  // Field i, counted from 0, gets 0x01010101 * (i + 1), up to 0x11111111 for the last, so two
  // swapped fields can't go unnoticed.
  for (uint32_t* field : fields) {
    *field = value;
    value += 0x01010101;
  }
  // The two 16-bit words have unequal bytes, so swapped bytes show here, which the repeated bytes
  // of the other values can't reveal.
  header.revision = 0x0A0B;
  header.reserved_word = 0x0C0D;
  std::vector<uint8_t> bytes(76);
  encode_message_header(header, bytes.data());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("JAM\0", 4));
  EXPECT_EQ(get_u16(bytes.data() + 4), 0x0A0B);
  EXPECT_EQ(get_u16(bytes.data() + 6), 0x0C0D);
  // 17 fields of 4 bytes after the first 8 fill the 76 bytes. For i = 9 the offset is 44, where
  // date_processed holds 0x0A0A0A0A.
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(get_u32(bytes.data() + 8 + 4 * i), 0x01010101u * (i + 1)) << i;
  JamMessageHeader back;
  ASSERT_TRUE(decode_message_header(bytes.data(), back));
  EXPECT_EQ(back.cost, header.cost);
  EXPECT_EQ(back.text_offset, header.text_offset);
  EXPECT_EQ(back.date_received, header.date_received);
}

TEST(JamRecords, IndexAndLastreadRecords) {
  uint8_t index[8];
  encode_index_record(JamIndexRecord{0x01020304, 0x0A0B0C0D}, index);
  EXPECT_EQ(get_u32(index), 0x01020304u);
  EXPECT_EQ(get_u32(index + 4), 0x0A0B0C0Du);
  EXPECT_FALSE(decode_index_record(index).empty());
  // Reuses the filled buffer, so bytes the encoder failed to write would still hold the old
  // record. A default record has to read back as empty.
  encode_index_record(JamIndexRecord{}, index);
  EXPECT_TRUE(decode_index_record(index).empty());

  uint8_t lastread[16];
  encode_lastread_record(JamLastreadRecord{1, 2, 3, 4}, lastread);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(get_u32(lastread + 4 * i), i + 1);
  EXPECT_EQ(decode_lastread_record(lastread).high_read_msg, 4u);
}

TEST(JamRecords, SubfieldsAreWalkedOnlyWhereTheyFitWhole) {
  std::vector<uint8_t> bytes;
  append_subfield(bytes, 3, "Joe");
  append_subfield(bytes, 2000, "");
  // Each subfield is an 8-byte head plus its data, with no padding: 11 bytes for "Joe", then 8 for
  // the empty one.
  ASSERT_EQ(bytes.size(), 8u + 3 + 8);
  EXPECT_EQ(get_u16(bytes.data()), 3);
  EXPECT_EQ(get_u16(bytes.data() + 2), 0);
  EXPECT_EQ(get_u32(bytes.data() + 4), 3u);
  std::vector<std::pair<uint16_t, std::string>> seen;
  // Copies the data, so `seen` doesn't depend on the buffer that is changed further down.
  auto visit = [&](uint16_t id, std::string_view data) { seen.emplace_back(id, std::string(data)); };
  EXPECT_TRUE(walk_subfields(bytes.data(), bytes.size(), visit));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, "Joe");
  // A length that runs past the bytes ends the walk before that subfield.
  put_u32(bytes.data() + 11 + 4, 1000);
  seen.clear();
  EXPECT_FALSE(walk_subfields(bytes.data(), bytes.size(), visit));
  // The walk reports failure, yet "Joe" was already handed over: a visitor must expect results
  // from a walk that returns false.
  EXPECT_EQ(seen.size(), 1u);
  seen.clear();
  // Five bytes are less than one subfield head, so nothing is visited.
  EXPECT_FALSE(walk_subfields(bytes.data(), 5, visit));
  EXPECT_TRUE(seen.empty());
}

TEST(JamRecords, AttributeBitsBothWays) {
  EXPECT_EQ(jam_bits_of(ATTR_PRIVATE), jam_attr::PRIVATE);
  EXPECT_EQ(jam_bits_of(ATTR_RECEIVED), jam_attr::READ);
  EXPECT_EQ(jam_bits_of(ATTR_SENT), jam_attr::SENT);
  EXPECT_EQ(jam_bits_of(ATTR_LOCAL), jam_attr::LOCAL);
  EXPECT_EQ(jam_bits_of(ATTR_SCANNED), 0u);  // no JAM bit
  const uint32_t all = ATTR_PRIVATE | ATTR_RECEIVED | ATTR_SENT | ATTR_LOCAL;
  EXPECT_EQ(attributes_of(jam_bits_of(all)), all);
  // JAM bits with no counterpart among the message attributes are dropped, not carried over.
  EXPECT_EQ(attributes_of(jam_attr::TYPEECHO | jam_attr::DELETED), 0u);
  // The mask of mapped bits must leave these three out, as the attribute mapping has no say over
  // them.
  EXPECT_EQ(mapped_jam_bits() & (jam_attr::DELETED | jam_attr::TYPEECHO | jam_attr::TYPELOCAL), 0u);
}

}  // namespace
}  // namespace tavo
