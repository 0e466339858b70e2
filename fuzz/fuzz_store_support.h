// Steps the store fuzz targets share: a walk through a base with
// MSG_NEXT, and one message written into it.
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "msgbase/msgbase.h"

namespace tavo::fuzz {

// Walks the area from its start, one MSG_NEXT at a time, at most `limit` steps.
inline void walk_next(AreaHandle* area, uint32_t limit, const MemoryGuard& guard) {
  AreaOps ops = area->ops;
  area->current_number = 0;
  for (uint32_t step = 0; step < limit; ++step) {
    MessageHandle* message = ops.open_message(area, MSG_OPEN_READ, MSG_NEXT);
    if (message == nullptr) break;
    ops.close_message(message);
  }
  guard.check("MSG_NEXT walk");
}

// Writes one message with `control` (its closing NUL counted) and `text`
// into a base that may be damaged; a message whose write fails is given up.
inline void write_one(AreaHandle* area, std::string_view control, std::string_view text, const MemoryGuard& guard) {
  AreaOps ops = area->ops;
  MessageHandle* message = ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) return;
  MessageHeader header;
  header.from_name = "Fuzz";
  header.to_name = "Sysop";
  header.subject = "written into a damaged base";
  const auto text_length = static_cast<uint32_t>(text.size());
  if (ops.write_message(message, 0, &header, text.data(), text_length, text_length,
                        static_cast<uint32_t>(control.size()), control.data()) == 0) {
    ops.close_message(message);
  } else {
    ops.discard_message(message);
  }
  guard.check("write_message");
}

}  // namespace tavo::fuzz
