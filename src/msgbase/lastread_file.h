// Reading a lastread file: the few bytes a reader keeps beside or inside a
// base to say how far its user has read. Only ever read, never written:
// the readers own them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo {

// The first `width` bytes (2 or 4), little-endian, of the lastread file
// `path`, found with the letter case ignored where nothing has its exact
// name. False when the file is missing, is not a plain file, or is shorter
// than `width`.
bool read_lastread_value(const std::string& path, size_t width, uint32_t& value);

}  // namespace tavo
