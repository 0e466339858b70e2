// Fuzz target: control information. The start of an arbitrary message text
// is split into control information and text proper, joined back, searched,
// and run through the addressing lines. Checks: the text proper starts
// inside the text; control information split off a text reads back the
// same after joining (when it has no empty line); a removed line is no
// longer found.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "msgbase/control_info.h"

using namespace tavo;

namespace {

bool has_empty_line(std::string_view control) {
  return control.find("\x01\x01") != std::string_view::npos ||
         (!control.empty() && control.back() == CONTROL_MARK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  size_t name_length = input.byte() % 8;
  std::string name(input.take(name_length));
  MessageHeader header;
  header.origin = {input.u16(), input.u16(), input.u16(), input.u16()};
  header.destination = {input.u16(), input.u16(), input.u16(), input.u16()};
  std::string text(input.rest());

  size_t start = 0;
  std::string control = split_control_info(text, start);
  if (start > text.size()) std::abort();
  if (!control.empty() && control.front() != CONTROL_MARK) std::abort();
  if (count_control_lines(control) > text.size() + 1) std::abort();

  std::string stored = join_control_info(control);
  if (!has_empty_line(control)) {
    size_t again_start = 0;
    if (split_control_info(stored, again_start) != control) std::abort();
  }
  join_control_info(text);  // arbitrary bytes as control information

  if (!name.empty() && name.find(CONTROL_MARK) == std::string::npos) {
    find_kludge(name, control);
    std::string removed = control;
    remove_kludge(name, removed);
    if (find_kludge(name, removed)) std::abort();
  }

  std::string addressed = control;
  NetAddress origin = header.origin, destination = header.destination;
  read_address_kludges(addressed, origin, destination);
  address_kludge_lines(control, header);
  std::string stripped = text;
  strip_control_chars(stripped);
  for (char c : stripped) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
