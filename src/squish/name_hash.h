// The name hash kept in every Squish index entry. Index files written by
// other programs carry the same values, so it is reproduced bit for bit.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo {

// Bit 31 of a stored name_hash: the message was marked received when written.
constexpr uint32_t INDEX_RECEIVED_BIT = 0x80000000u;

// Hash of a name up to its first NUL; ASCII capitals fold to small letters.
// Bit 31 of the result is always 0.
uint32_t squish_hash(std::string_view name);

}  // namespace tavo
