// Splitting, joining and editing control information, and the addressing
// lines INTL, FMPT and TOPT.
#include "msgbase/control_info.h"

#include <array>

#include "msgbase/address.h"
#include "msgbase/support.h"

namespace tavo {

namespace {

// Converts between the control lines at the head of a message text, each ended by a line end, and
// a control block in which a 0x01 opens each line and nothing else separates them. Splitting
// builds the block and joining turns it back into text. Reading the address lines moves zones and
// points from the block into the header and removes the lines it used; writing emits them again
// where the header needs them and the block has none.
constexpr char SOFT_CR = '\x8D';
constexpr std::string_view AREA_LINE = "AREA:";

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == SOFT_CR; }

// A control line ends at a line end or a NUL. Every byte of the control
// lines passes this test, hence the table.
constexpr std::array<bool, 256> CONTROL_LINE_ENDS = [] {
  std::array<bool, 256> ends{};
  // The cast matters where char is signed: SOFT_CR would otherwise be a negative index.
  for (char c : {'\0', '\r', '\n', SOFT_CR}) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();
bool ends_control_line(char c) { return CONTROL_LINE_ENDS[static_cast<unsigned char>(c)]; }

bool starts_with(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// The text of a control line from five bytes in (behind the name and one
// separator), or "" for a shorter line.
std::string_view line_argument(const std::string& line) {
  // "FMPT 5" gives "5"; "FMPT" alone gives "" instead of a substr past the end, which would throw.
  return line.size() > 5 ? std::string_view(line).substr(5) : std::string_view();
}

std::string kludge_pattern(std::string_view name) {
  // With the mark in front, a name matches only at the start of a line, not inside another line's
  // text.
  std::string pattern(1, CONTROL_MARK);
  pattern += name;
  return pattern;
}

}  // namespace

std::string split_control_info(std::string_view text, size_t& text_start) {
  std::string control;
  control.reserve(text.size() + 1);  // never longer: each line gives up at least one end
  control.push_back(CONTROL_MARK);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  auto skip_line_ends = [&] {
    while (p < end && is_line_end(*p)) ++p;
  };
  // Leading line ends are passed over even when no control line follows: "\r\rHello" gives
  // text_start 2 and an empty block.
  skip_line_ends();
  // An AREA: line counts as a control line without a mark. A NUL ends a line but is not skipped,
  // so it also ends this loop.
  while (p < end && (*p == CONTROL_MARK || starts_with(text, static_cast<size_t>(p - begin), AREA_LINE))) {
    if (*p == CONTROL_MARK) ++p;
    const char* start = p;
    while (p < end && !ends_control_line(*p)) ++p;
    control.append(start, static_cast<size_t>(p - start));
    // This mark opens the next line, so "\1A\r\1B\rHi" becomes "\1A\1B" once the last one is
    // dropped, with text_start 6.
    control.push_back(CONTROL_MARK);
    skip_line_ends();
  }
  control.pop_back();  // the 0x01 behind the last line (or the lone opening one)
  text_start = static_cast<size_t>(p - begin);
  return control;
}

std::string join_control_info(std::string_view control) {
  std::string lines;
  if (control.empty() || control[0] != CONTROL_MARK) return lines;
  control = control.substr(0, control.find('\0'));
  // Room for the block and one added CR per line.
  lines.reserve(control.size() + count_control_lines(control) + 1);
  for (size_t p = 1; p <= control.size();) {
    size_t end = control.find(CONTROL_MARK, p);
    if (end == std::string_view::npos) end = control.size();
    if (end != p) {  // an empty line is left out; the lines behind it stay
      // AREA: goes out without a mark, the form split_control_info accepts.
      if (!starts_with(control, p, AREA_LINE)) lines.push_back(CONTROL_MARK);
      lines.append(control.substr(p, end - p));
      lines.push_back('\r');
    }
    p = end + 1;
  }
  return lines;
}

size_t count_control_lines(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += c == CONTROL_MARK;
  return count;
}

std::optional<std::string> find_kludge(std::string_view name, std::string_view control) {
  // The match is by prefix and case-sensitive, and the first line found wins. The result is a copy
  // without the mark, so it outlives a later change to the block.
  size_t at = control.find(kludge_pattern(name));
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + 1;
  size_t end = control.find(CONTROL_MARK, start);
  if (end == std::string_view::npos) end = control.size();
  return std::string(control.substr(start, end - start));
}

void remove_kludge(std::string_view name, std::string& control) {
  const std::string pattern = kludge_pattern(name);
  for (size_t at = control.find(pattern); at != std::string::npos; at = control.find(pattern)) {
    size_t next = control.find(CONTROL_MARK, at + 1);
    // Erases up to the next mark but not the mark itself, which opens the following line.
    control.erase(at, next == std::string::npos ? std::string::npos : next - at);
  }
}

bool has_address_kludges(std::string_view control) {
  for (size_t at = control.find(CONTROL_MARK); at != std::string_view::npos; at = control.find(CONTROL_MARK, at + 1)) {
    const std::string_view name = control.substr(at + 1, 4);
    if (name == "INTL" || name == "FMPT" || name == "TOPT") return true;
  }
  return false;
}

// Answers false only when the control lines are sure to have ended with no address line among
// them; a start cut off too early to tell gives true.
bool may_hold_address_lines(std::string_view body_start, bool whole) {
  // Where the control lines are sure to have ended: at the first CR that a
  // text line follows, else at a NUL, else at the end of the whole text.
  size_t end = std::string_view::npos;
  for (size_t cr = body_start.find('\r'); cr != std::string_view::npos && cr + 1 < body_start.size();
       cr = body_start.find('\r', cr + 1)) {
    // An 'A' may begin an AREA: line, so it does not settle the end; the search goes on and at
    // worst looks at more text.
    const char next = body_start[cr + 1];
    if (next != CONTROL_MARK && next != AREA_LINE[0] && !is_line_end(next)) {
      end = cr;
      break;
    }
  }
  if (end == std::string_view::npos) end = body_start.find('\0');
  if (end == std::string_view::npos && whole) end = body_start.size();
  return end == std::string_view::npos || has_address_kludges(body_start.substr(0, end));
}

void read_address_kludges(std::string& control, NetAddress& origin, NetAddress& destination) {
  if (auto intl = find_kludge("INTL", control)) {
    // Parsing starts from copies of the header's addresses, so parts missing from the line agree
    // with the header, and a line that fails the test below changes nothing.
    NetAddress to = destination;
    NetAddress from = origin;
    std::string_view first = line_argument(*intl);
    parse_net_address(first, to);
    size_t blank = first.find(' ');
    parse_net_address(blank == std::string_view::npos ? std::string_view() : first.substr(blank + 1),
                      from);
    // The line is used only if net and node agree with the header. For a header to 200/1, a line
    // to 2:201/1 stays in the block and the zones stay as they were.
    if (to.net == destination.net && to.node == destination.node && from.net == origin.net &&
        from.node == origin.node) {
      destination = to;
      origin = from;
      remove_kludge("INTL", control);
    }
  }
  if (auto fmpt = find_kludge("FMPT", control)) {
    // Comes after INTL, so this point replaces one read there.
    origin.point = leading_number16(line_argument(*fmpt));
    remove_kludge("FMPT", control);
  }
  if (auto topt = find_kludge("TOPT", control)) {
    destination.point = leading_number16(line_argument(*topt));
    remove_kludge("TOPT", control);
  }
}

size_t write_address_kludges(std::string_view control,
                             const std::function<void(std::string_view)>& emit,
                             const MessageHeader& header) {
  const NetAddress& to = header.destination;
  const NetAddress& from = header.origin;
  size_t total = 0;
  auto put = [&](const std::string& line) {
    // The view is valid only during the call; an emit that keeps the text must copy it.
    emit(line);
    total += line.size();
  };
  const uint16_t zone = default_zone();
  // One foreign zone is enough, and the line then names both: with default zone 2, a message from
  // 3:300/2 to 2:200/1 gets "\1INTL 2:200/1 3:300/2\r". Points are left to FMPT and TOPT.
  if ((to.zone != zone || from.zone != zone) && !find_text_nocase(kludge_pattern("INTL"), control)) {
    put(kludge_pattern("INTL ") + std::to_string(to.zone) + ":" + std::to_string(to.net) + "/" +
        std::to_string(to.node) + " " + std::to_string(from.zone) + ":" + std::to_string(from.net) +
        "/" + std::to_string(from.node) + "\r");
  }
  if (from.point != 0 && control.find(kludge_pattern("FMPT")) == std::string_view::npos) {
    put(kludge_pattern("FMPT ") + std::to_string(from.point) + "\r");
  }
  if (to.point != 0 && control.find(kludge_pattern("TOPT")) == std::string_view::npos) {
    put(kludge_pattern("TOPT ") + std::to_string(to.point) + "\r");
  }
  return total;
}

std::string address_kludge_lines(std::string_view control, const MessageHeader& header) {
  std::string lines;
  write_address_kludges(control, [&](std::string_view line) { lines.append(line); }, header);
  return lines;
}

std::string& strip_control_chars(std::string& text) {
  // Without the cast, bytes from 0x80 up could compare as negative and be blanked. The length
  // stays the same.
  for (char& c : text) c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;  // a store each: the loop vectorises
  return text;
}

}  // namespace tavo
