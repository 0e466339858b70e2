// Little-endian encoding of fixed-width numbers on byte buffers.
//
// Every binary record of the message bases is encoded and decoded field by
// field through these helpers, never by copying a struct's memory. The
// decoders do no bounds checks: the caller checks the buffer length first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tavo {

inline void put_u8(uint8_t* buffer, uint8_t value) { buffer[0] = value; }

inline void put_u16(uint8_t* buffer, uint16_t value) {
  buffer[0] = static_cast<uint8_t>(value);
  buffer[1] = static_cast<uint8_t>(value >> 8);
}

inline void put_u32(uint8_t* buffer, uint32_t value) {
  buffer[0] = static_cast<uint8_t>(value);
  buffer[1] = static_cast<uint8_t>(value >> 8);
  buffer[2] = static_cast<uint8_t>(value >> 16);
  buffer[3] = static_cast<uint8_t>(value >> 24);
}

inline uint8_t get_u8(const uint8_t* buffer) { return buffer[0]; }

inline uint16_t get_u16(const uint8_t* buffer) {
  return static_cast<uint16_t>(buffer[0] | (buffer[1] << 8));
}

inline uint32_t get_u32(const uint8_t* buffer) {
  return static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
         (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
}

inline int16_t get_i16(const uint8_t* buffer) { return static_cast<int16_t>(get_u16(buffer)); }
inline void put_i16(uint8_t* buffer, int16_t value) { put_u16(buffer, static_cast<uint16_t>(value)); }

// A NUL-terminated text field of `width` bytes: at most width-1 characters
// are written, the rest of the field is filled with NUL bytes.
inline void put_text(uint8_t* buffer, size_t width, std::string_view text) {
  size_t n = text.size() < width ? text.size() : width - 1;
  for (size_t i = 0; i < width; ++i) {
    buffer[i] = i < n ? static_cast<uint8_t>(text[i]) : 0;
  }
}

// Reads a text field up to its first NUL, never past the field: bytes
// behind the NUL (left-over garbage in files of other programs) are ignored.
// assign_text sets `out` to it, keeping out's storage.
inline void assign_text(std::string& out, const uint8_t* buffer, size_t width) {
  const void* nul = std::memchr(buffer, 0, width);
  const size_t n = nul == nullptr ? width : static_cast<size_t>(static_cast<const uint8_t*>(nul) - buffer);
  out.assign(reinterpret_cast<const char*>(buffer), n);
}

inline std::string get_text(const uint8_t* buffer, size_t width) {
  std::string text;
  assign_text(text, buffer, width);
  return text;
}

}  // namespace tavo
