// The JAM consistency check. It decodes the records itself, field by
// field at their table offsets, so that it does not share a fault with the
// store it checks.
#include "support/jam_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/coding.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tavo {

namespace {

// As an index record's header offset, this value marks a record that points at no message.
constexpr uint32_t NONE = 0xFFFFFFFFu;
// The bit in a header's attributes, at offset 52, that marks the message deleted.
constexpr uint32_t DELETED = 0x80000000u;

// Gives the whole file or false; a short read counts as failure, so the checks never run on part
// of a file. An empty file is fine.
bool read_whole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::string found;
  if (find_entry(path, found) != EntryType::regular) return false;
  File file = File::open(found, OpenMode::read);
  if (!file.is_open()) return false;
  const int64_t size = file.size();
  if (size < 0) return false;
  bytes.resize(static_cast<size_t>(size));
  return file.read_at(0, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

std::string at(uint32_t slot) { return " (index record " + std::to_string(slot) + ")"; }

// The RECEIVERNAME of subfields, walked to their exact end; false when they do not end there.
bool receiver_of(const uint8_t* p, size_t length, std::string& receiver) {
  size_t used = 0;
  while (used < length) {
    // A subfield is an 8-byte head, with the id at 0 and the data size at 4, followed by its data.
    // This check also keeps the subtraction below from wrapping. With length 20, a size of 12 ends
    // exactly at 20, while 13 is refused.
    if (length - used < 8) return false;
    const uint16_t id = get_u16(p + used);
    const uint32_t size = get_u32(p + used + 4);
    if (size > length - used - 8) return false;
    // Id 3 is the receiver's name; the first one that is not empty is kept.
    if (id == 3 && receiver.empty()) receiver.assign(reinterpret_cast<const char*>(p + used + 8), size);
    used += 8 + size;
  }
  return true;
}

}  // namespace

unsigned check_jam_crc(const std::string& text) {
  // CRC-32 with the reflected polynomial, but without the usual final inversion. Only A to Z are
  // lowered, so other bytes count as they are. An empty text gives 0xFFFFFFFF.
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + 32);
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::string check_jam_base(const std::string& base, bool ours) {
  std::vector<uint8_t> headers, texts, index, lastread;
  if (!read_whole(base + ".jhr", headers)) return "no .jhr";
  if (!read_whole(base + ".jdt", texts)) return "no .jdt";
  if (!read_whole(base + ".jdx", index)) return "no .jdx";
  if (!read_whole(base + ".jlr", lastread)) return "no .jlr";
  if (headers.size() < 1024 || std::memcmp(headers.data(), "JAM", 4) != 0) return "no fixed header";
  if (ours && index.size() % 8 != 0) return "index is not a whole number of records";
  const uint32_t base_number = get_u32(headers.data() + 20);
  const uint32_t active = get_u32(headers.data() + 12);
  uint32_t live = 0;
  // The 64-bit sum cannot wrap. Bytes after the last whole record are passed over: an index of 20
  // bytes has slots 0 and 1.
  for (uint32_t slot = 0; uint64_t{slot} * 8 + 8 <= index.size(); ++slot) {
    const uint32_t to_crc = get_u32(index.data() + slot * 8);
    const uint32_t offset = get_u32(index.data() + slot * 8 + 4);
    // The offset alone decides whether a record is empty, because all ones is also the proper CRC
    // of an empty receiver name.
    if (offset == NONE) {
      if (ours && to_crc != NONE) return "half-emptied index record" + at(slot);
      continue;
    }
    // An offset below 1024 would fall in the fixed header, and 76 bytes is the size of a message
    // header before its subfields. This has to pass before any field is read through `h`.
    if (offset < 1024 || uint64_t{offset} + 76 > headers.size()) return "header outside the .jhr" + at(slot);
    const uint8_t* h = headers.data() + offset;
    if (std::memcmp(h, "JAM", 4) != 0) return "no header signature" + at(slot);
    const uint32_t subfield_len = get_u32(h + 8);
    if (uint64_t{offset} + 76 + subfield_len > headers.size()) return "subfields run past the .jhr" + at(slot);
    // Offset and length of the text, added in 64 bits so that huge values cannot wrap round to a
    // small sum.
    if (uint64_t{get_u32(h + 60)} + get_u32(h + 64) > texts.size()) return "text outside the .jdt" + at(slot);
    // With a base number of 1, the record in slot 4 must carry message number 5.
    if (get_u32(h + 48) != base_number + slot) return "MessageNumber is not the record's" + at(slot);
    const bool deleted = (get_u32(h + 52) & DELETED) != 0;
    if (!deleted) ++live;
    // Bases of other programs are held only to the rules above, so their index may still point at
    // deleted headers.
    if (!ours) continue;
    if (deleted) return "record points at a deleted header" + at(slot);
    std::string receiver;
    if (!receiver_of(h + 76, subfield_len, receiver)) return "subfields do not end at SubfieldLen" + at(slot);
    if (to_crc != check_jam_crc(receiver)) return "ToCRC is not the receiver's CRC" + at(slot);
  }
  if (ours && active != live) {
    return "ActiveMsgs " + std::to_string(active) + " but " + std::to_string(live) + " messages";
  }
  return "";
}

}  // namespace tavo
