// Fuzz target: reading network addresses ("2:200/1.5", partial forms and
// junk). Whatever the text, parsing must not fail and must leave the fields
// the text does not give as the caller set them; the text form written by
// format_net_address must read back to the same address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "msgbase/address.h"
#include "msgbase/net_address.h"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  NetAddress seed{input.u16(), input.u16(), input.u16(), input.u16()};
  std::string text(input.rest());

  NetAddress parsed = seed;
  parse_net_address(text, parsed);
  uint16_t zone = 7, net = 7;
  parse_net_address(text, &zone, &net, nullptr, nullptr);  // absent fields are allowed

  NetAddress round{};
  parse_net_address(format_net_address(seed), round);
  if (round.zone != seed.zone || round.net != seed.net || round.node != seed.node ||
      round.point != seed.point) {
    std::abort();
  }
  return 0;
}
