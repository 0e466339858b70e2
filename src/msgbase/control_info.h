// Control information: the kludge lines of a message, held apart from its
// text as one string in which every line is preceded by the byte 0x01 and
// carries no line end ("\1MSGID: 2:200/1 1234\1PID: x"). An "AREA:" line is
// held the same way. A message without control lines has "".
//
// In a stored text the control lines stand at its very beginning, each
// ended by CR (LF and the soft CR 0x8D count as line ends too); "AREA:" is
// stored without its 0x01. This file splits them off a stored text, joins
// them back for storing, finds and removes single lines, and turns the
// addressing lines INTL, FMPT and TOPT into header zones and points and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace tavo {

constexpr char CONTROL_MARK = '\x01';

// Splits the control lines (and the blank lines around them) off the start
// of `text`; the scan stops at a NUL and never looks past text's end.
// `text_start` is set to where the text proper begins.
std::string split_control_info(std::string_view text, size_t& text_start);

// The stored form of control information: each line ended by CR, "AREA:"
// lines without their 0x01. Control information that does not begin with
// 0x01 gives "". Empty lines are left out; a NUL ends the information.
std::string join_control_info(std::string_view control);

// The number of 0x01 bytes in `text`.
size_t count_control_lines(std::string_view text);

// The first line whose name begins with `name` (case counts), from the name
// up to the next 0x01 or the end; nullopt when there is none.
std::optional<std::string> find_kludge(std::string_view name, std::string_view control);

// Removes every line that begins with 0x01 and `name`.
void remove_kludge(std::string_view name, std::string& control);

// True when `control` holds an INTL, FMPT or TOPT line.
bool has_address_kludges(std::string_view control);

// False when `body_start`, the first bytes of a stored text (all of it when
// `whole`), shows that its control lines hold no INTL, FMPT or TOPT line:
// no such name follows a 0x01 in it, and the control lines end within it
// (the text ends there, a NUL stops them, or a CR is followed by a byte that
// begins neither a control line, an "AREA:" line nor another line end).
// Then a header read needs no split of the control lines for its addresses.
bool may_hold_address_lines(std::string_view body_start, bool whole);

// Applies INTL (both zones, when its nets and nodes agree with the header),
// FMPT (origin point) and TOPT (destination point) to the addresses, and
// removes the lines it applied. A disagreeing INTL stays in `control`.
void read_address_kludges(std::string& control, NetAddress& origin, NetAddress& destination);

// Emits the addressing lines ("\1INTL d:n/n o:n/n\r", "\1FMPT p\r",
// "\1TOPT p\r") that `header` needs and `control` does not already hold;
// returns the total of their lengths. INTL is needed when a zone differs
// from default_zone().
size_t write_address_kludges(std::string_view control,
                             const std::function<void(std::string_view)>& emit,
                             const MessageHeader& header);
// The same lines joined into one string.
std::string address_kludge_lines(std::string_view control, const MessageHeader& header);

// Replaces every byte below 0x20 by a blank; bytes from 0x80 up stay.
std::string& strip_control_chars(std::string& text);

}  // namespace tavo
