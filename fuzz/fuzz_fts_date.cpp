// Fuzz target: reading FTS-0001 date texts, as other programs write them
// into message headers. Any text must parse without fault; a plausible
// stamp of the years a two-digit date text can hold (1990-2079) must come
// back unchanged through format_fts_date and parse_fts_date.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "msgbase/dates.h"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  PackedDateTime stamp;
  stamp.date = input.u16();
  stamp.time = input.u16();
  std::string text(input.rest());

  std::string copy = text;
  parse_fts_date(copy);
  std::string other = text;
  stamp_or_text(stamp, other);

  if (stamp_is_plausible(stamp) && (stamp.date >> 9) < 100) {
    std::string formatted = format_fts_date(stamp);
    PackedDateTime back = parse_fts_date(formatted);
    if (back.date != stamp.date || back.time != stamp.time) std::abort();
  }
  return 0;
}
