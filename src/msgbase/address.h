// The text form of FidoNet addresses, zone:net/node.point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/net_address.h"

namespace tavo {

// Sets the fields that `text` gives and leaves the others as the caller
// filled them; any field pointer may be null. Results when starting from
// 0:0/0.0: "2:200/1" 2:200/1.0, "2:200/1.5" 2:200/1.5, "200/1" net and
// node, "1" node, ".5" point, "2:7.3" zone 7 node 3 point, "1." node 1
// point 0. Numbers are read like atoi and kept as 16 bits.
void parse_net_address(std::string_view text, uint16_t* zone, uint16_t* net, uint16_t* node,
                       uint16_t* point);
// The same into a whole address, whose fields are the defaults.
void parse_net_address(std::string_view text, NetAddress& address);

// "zone:net/node", with ".point" behind when the point is not 0.
std::string format_net_address(const NetAddress& address);

}  // namespace tavo
