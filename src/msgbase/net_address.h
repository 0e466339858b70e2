// FidoNet addresses: zone:net/node.point, each a 16-bit unsigned number.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;

  bool operator==(const NetAddress&) const = default;
};

}  // namespace tavo
