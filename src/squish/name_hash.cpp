#include "squish/name_hash.h"

namespace tavo {

uint32_t squish_hash(std::string_view name) {
  uint32_t h = 0;
  for (char ch : name) {
    auto byte = static_cast<uint8_t>(ch);
    if (byte == 0) break;
    uint32_t c = byte;
    if (byte >= 0x41 && byte <= 0x5A) c = byte + 0x20u;
    if (byte == 0xFF) c = 0xFFFFFFFFu;  // a signed char -1 on the original systems
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h |= g >> 24;  // the top nibble is kept, not cleared
  }
  return h & 0x7FFFFFFFu;
}

}  // namespace tavo
