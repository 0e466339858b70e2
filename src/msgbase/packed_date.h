// The MS-DOS packed date and time kept in message headers.
//
// date: bits 0-4 day (1-31), bits 5-8 month (1-12), bits 9-15 years since 1980.
// time: bits 0-4 seconds/2, bits 5-10 minutes, bits 11-15 hours.
#pragma once

#include <cstdint>

namespace tavo {

struct PackedDateTime {
  uint16_t date = 0;
  uint16_t time = 0;

  bool operator==(const PackedDateTime&) const = default;
};

}  // namespace tavo
