// Reading and writing the text form of FidoNet addresses.
#include "msgbase/address.h"

#include <cctype>

#include "msgbase/support.h"

namespace tavo {

namespace {
// Reads an address from left to right, cutting off the zone, then the net, then the node, and
// takes the point from what remains; formatting is the way back. A part the text leaves out is not
// stored, so the caller's value stands.
void set(uint16_t* field, uint16_t value) {
  if (field != nullptr) *field = value;
}
}  // namespace

void parse_net_address(std::string_view text, uint16_t* zone, uint16_t* net, uint16_t* node,
                       uint16_t* point) {
  std::string_view rest = text;
  if (text.find(':') != std::string_view::npos) {
    set(zone, leading_number16(text));
    auto word = nth_word(2, ":", text);
    if (!word) return;
    rest = text.substr(*word);
  }
  // For "2:200/1.5" the net comes from "200/1.5", which leaves "1.5" for node and point.
  if (!rest.empty() && text.find('/') != std::string_view::npos) {
    set(net, leading_number16(rest));
    auto word = nth_word(2, "/", rest);
    if (!word) return;
    rest = rest.substr(*word);
  }
  // A text such as ".5" gives no node, so the caller's node must not be overwritten here.
  if (!rest.empty() && text.front() != '.') set(node, leading_number16(rest));
  size_t p = 0;
  while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p]))) ++p;
  rest.remove_prefix(p);
  if (!rest.empty() && rest.front() == '.') set(point, leading_number16(rest.substr(1)));
}

void parse_net_address(std::string_view text, NetAddress& address) {
  parse_net_address(text, &address.zone, &address.net, &address.node, &address.point);
}

std::string format_net_address(const NetAddress& address) {
  std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                     std::to_string(address.node);
  if (address.point != 0) text += "." + std::to_string(address.point);
  return text;
}

}  // namespace tavo
