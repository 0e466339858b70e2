// What a JAM message's subfields mean to the rest of the program, both
// ways: a stored header and its subfields become a MessageHeader, the
// control information and the trailing lines of the text; a MessageHeader,
// control information and trailing lines become subfields.
//
// The control information of a stored message is made of its MSGID,
// REPLYID, PID, FLAGS, TZUTCINFO and FTSKLUDGE subfields, in stored order.
// Its SEENBY2D, PATH2D and TRACE subfields become the lines that close the
// text as *.MSG and Squish messages hold them: "SEEN-BY: …" lines, then
// "\1PATH: …", then "\1Via …". Going the other way, INTL, FMPT and TOPT are
// never stored: their addresses are in OADDRESS and DADDRESS.
//
// Dates are JAM dates: seconds since 1970 of the local clock time, kept as
// if that time were UTC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jam/jam_records.h"
#include "msgbase/msgbase.h"

namespace tavo {

// A stored message as the interface sees it.
struct JamMessageView {
  MessageHeader header;
  std::string sender;   // the SENDERNAME subfield as stored
  std::string control;  // control information, "" when none
  std::string trailer;  // the trailing lines, each ended by CR; "" when none
};

// Fills `view` from a decoded header and the subfields that were read whole.
void view_of_stored(const JamMessageHeader& stored, const uint8_t* subfields, size_t length,
                    JamMessageView& view);

// The JAM date of the local clock time now.
uint32_t jam_date_now();
// A packed stamp as a JAM date (seconds 0-59 given apart, since the stamp
// keeps only even ones), and back.
uint32_t jam_date_of(PackedDateTime stamp, unsigned seconds);
PackedDateTime packed_of_jam_date(uint32_t date);
// The JAM date a new message is written with: its written stamp, else its
// date text, else now; with the seconds of the date text where it has them.
uint32_t written_date_of(const MessageHeader& header);

// The subfields of a new message: SENDERNAME, RECEIVERNAME, SUBJECT,
// OADDRESS, DADDRESS (when the header has a destination), then one per
// control line in order; the CRCs of its MSGID and REPLY lines (of "" when
// it has none) are set in `stored`.
std::vector<uint8_t> subfields_of(const MessageHeader& header, std::string_view control,
                                  JamMessageHeader& stored);
// Appends the subfields of trailing lines (SEEN-BY, \1PATH and \1Via lines,
// each ended by CR, LF or CR LF) to `out`.
void append_trailer_subfields(std::string_view lines, std::vector<uint8_t>& out);

// Sorts the text of a message being written into what is stored as text
// and the trailing SEEN-BY, \1PATH and \1Via lines, with bounded memory:
// bytes are handed on as text as soon as they cannot belong to such lines
// at the text's end, and closing NULs are dropped. Lines held back beyond
// HOLD_LIMIT bytes are handed on as text (nothing is lost: they stay lines
// of the text).
class TrailingLines {
 public:
  static constexpr size_t HOLD_LIMIT = 256 * 1024;
  using Sink = std::function<bool(std::string_view)>;

  // Takes the next bytes of the text. False when `sink` failed.
  bool feed(std::string_view bytes, const Sink& sink);
  // The text has ended: what it held as text goes to `sink`; the trailing
  // lines are returned. False when `sink` failed.
  bool finish(const Sink& sink, std::string& lines);

 private:
  bool settle(const Sink& sink, bool at_end);
  bool hand_on(size_t count, const Sink& sink);

  std::string held_;          // bytes not handed on: whole trailing lines, then the line in progress
  size_t lines_end_ = 0;      // held_[0, lines_end_) are whole trailing lines
};

}  // namespace tavo
