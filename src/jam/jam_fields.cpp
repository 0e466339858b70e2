// The meaning of JAM subfields both ways, JAM dates, and the sorting of a
// text being written into text and trailing lines.
#include "jam/jam_fields.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "msgbase/address.h"
#include "msgbase/control_info.h"
#include "msgbase/dates.h"

namespace tavo {

namespace {

// Translates between JAM subfields and the message parts the rest of the program uses. On reading,
// view_of_stored walks the subfields once, sorting each into the header, the control text or one
// of three trailer groups. On writing, subfields_of fixes the addresses, then splits the control
// text at its marks and gives each line to append_control_subfield, which also sets the CRCs in
// the stored header. Message text streams through a TrailingLines object, which holds bytes
// between calls: feed as often as needed, then finish, whose lines have the form
// append_trailer_subfields takes.
constexpr std::string_view SEEN_BY = "SEEN-BY:";
constexpr std::string_view PATH = "\x01PATH:";
constexpr std::string_view VIA = "\x01Via";
constexpr std::string_view BLANKS = " \t";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(BLANKS);
  return text.substr(first, last - first + 1);
}

// "Z:N/F.P@domain" with the domain dropped; zone default_zone() when not given.
NetAddress address_of(std::string_view text) {
  NetAddress address{default_zone(), 0, 0, 0};
  // Without an '@', find gives npos and substr keeps the whole text.
  parse_net_address(text.substr(0, text.find('@')), address);
  return address;
}

std::string address_text(NetAddress address) {
  if (address.zone == 0) address.zone = default_zone();
  return format_net_address(address);
}

// The zone alone does not count, so 2:0/0 is no destination.
bool has_destination(const NetAddress& address) { return address.net != 0 || address.node != 0 || address.point != 0; }

// The control line a subfield stands for, or "" for one that is none.
std::string control_line_of(uint16_t id, std::string_view data) {
  switch (id) {
    case jam_subfield::MSGID: return "\x01MSGID: " + std::string(data);
    case jam_subfield::REPLYID: return "\x01REPLY: " + std::string(data);
    case jam_subfield::PID: return "\x01PID: " + std::string(data);
    // The literal is split because F is a hex digit: written in one piece, the escape would read
    // on into the F.
    case jam_subfield::FLAGS: return "\x01" "FLAGS " + std::string(data);
    case jam_subfield::TZUTCINFO: return "\x01TZUTC: " + std::string(data);
    case jam_subfield::FTSKLUDGE: return "\x01" + std::string(data);
    default: return {};
  }
}

// Minutes east of UTC in a TZUTCINFO text: an optional sign, then hhmm.
int16_t utc_offset_of(std::string_view text) {
  // For example "-0330" gives 3 * 60 + 30 = 210 and returns -210. Fewer than four characters or a
  // non-digit among the first four gives 0, and characters after the fourth are ignored.
  const bool west = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.size() < 4) return 0;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    digits[i] = text[i] - '0';
  }
  const int minutes = (digits[0] * 10 + digits[1]) * 60 + digits[2] * 10 + digits[3];
  return static_cast<int16_t>(west ? -minutes : minutes);
}

// One buffer for each kind, so the trailer comes out grouped by kind whatever order the subfields
// are stored in.
struct TrailerParts {
  std::string seen_by, path, via;
};

void add_trailer_line(TrailerParts& parts, uint16_t id, std::string_view data) {
  if (id == jam_subfield::SEENBY2D) parts.seen_by.append("SEEN-BY: ").append(data).push_back('\r');
  if (id == jam_subfield::PATH2D) parts.path.append(PATH).append(" ").append(data).push_back('\r');
  if (id == jam_subfield::TRACE) parts.via.append(VIA).append(" ").append(data).push_back('\r');
}

bool is_trailing_line(std::string_view line) {
  return starts_with(line, SEEN_BY) || starts_with(line, PATH) || starts_with(line, VIA);
}

// True while `line`, the start of a line, may still grow into a trailing line.
bool may_become_trailing_line(std::string_view line) {
  for (std::string_view key : {SEEN_BY, PATH, VIA}) {
    // The test runs both ways: "SEE" is the start of a key, and "SEEN-BY: 1/2" starts with one. An
    // empty line gives true, since it can still become anything.
    if (starts_with(key, line) || starts_with(line, key)) return true;
  }
  return false;
}

// Appends the subfield of one control line: MSGID, REPLY, PID and FLAGS
// lines have their own, INTL, FMPT and TOPT none (their addresses are in
// the address subfields), every other line is an FTSKLUDGE.
void append_control_subfield(std::vector<uint8_t>& out, std::string_view line, JamMessageHeader& stored) {
  struct Named {
    std::string_view name;
    uint16_t id;
  };
  static constexpr Named NAMED[] = {
      {"MSGID:", jam_subfield::MSGID}, {"REPLY:", jam_subfield::REPLYID}, {"PID:", jam_subfield::PID},
      {"FLAGS ", jam_subfield::FLAGS}};
  line = trimmed(line);
  if (line.empty()) return;
  for (std::string_view address_line : {"INTL", "FMPT", "TOPT"}) {
    if (starts_with(line, address_line)) return;
  }
  // The blank in "FLAGS " is part of the name, and the line is already trimmed, so a bare "FLAGS"
  // matches nothing here and ends as an FTSKLUDGE.
  for (const Named& named : NAMED) {
    if (!starts_with(line, named.name)) continue;
    const std::string_view data = trimmed(line.substr(named.name.size()));
    // The CRC is taken over the trimmed data, the same bytes that are appended. If a control text
    // has several MSGID lines, each is appended and the last one sets the CRC.
    if (named.id == jam_subfield::MSGID) stored.msgid_crc = jam_crc(data);
    if (named.id == jam_subfield::REPLYID) stored.reply_crc = jam_crc(data);
    append_subfield(out, named.id, data);
    return;
  }
  append_subfield(out, jam_subfield::FTSKLUDGE, line);
}

std::tm broken_down(uint32_t date) {
  const std::time_t seconds = static_cast<std::time_t>(date);
  std::tm fields{};
  // A JAM date already holds local clock time, so it is split as UTC; localtime_r would apply the
  // zone offset a second time.
  gmtime_r(&seconds, &fields);
  return fields;
}

// The seconds of a date text "… HH:MM:SS" that reads as `stamp`, else those of the stamp.
unsigned seconds_of(PackedDateTime stamp, const std::string& text) {
  std::string copy = text;
  const size_t colon = text.rfind(':');
  // The text must end in two characters after its last colon and have an earlier colon too. That
  // last test turns away "12:34", whose minutes would otherwise pass for seconds.
  if (text.empty() || parse_fts_date(copy) != stamp || colon == std::string::npos || colon + 3 != text.size() ||
      text.find(':') == colon) {
    return packed_seconds(stamp);
  }
  // The subtraction is unsigned, so a character below '0' wraps to a huge value and fails the
  // range tests below.
  const unsigned tens = static_cast<unsigned>(text[colon + 1] - '0');
  const unsigned ones = static_cast<unsigned>(text[colon + 2] - '0');
  const unsigned seconds = tens * 10 + ones;
  // The stamp keeps only even seconds, so both sides are halved: text 57 and stamp 56 both give
  // 28, and the exact 57 is used.
  return tens <= 5 && ones <= 9 && seconds / 2 == packed_seconds(stamp) / 2 ? seconds : packed_seconds(stamp);
}

}  // namespace

void view_of_stored(const JamMessageHeader& stored, const uint8_t* subfields, size_t length,
                    JamMessageView& view) {
  MessageHeader& header = view.header;
  header = MessageHeader{};
  header.attributes = attributes_of(stored.attribute);
  header.origin = header.destination = NetAddress{default_zone(), 0, 0, 0};
  view.sender.clear();
  view.control.clear();
  bool have[4] = {false, false, false, false};  // OADDRESS, DADDRESS, SENDERNAME, RECEIVERNAME: the first counts
  bool have_subject = false;
  TrailerParts parts;
  walk_subfields(subfields, length, [&](uint16_t id, std::string_view data) {
    // The id itself is the index into have, so this bound also keeps the access inside the array.
    // Later duplicates of these four are dropped.
    if (id <= jam_subfield::RECEIVERNAME) {
      if (have[id]) return;
      have[id] = true;
    }
    switch (id) {
      case jam_subfield::OADDRESS: header.origin = address_of(data); return;
      case jam_subfield::DADDRESS: header.destination = address_of(data); return;
      case jam_subfield::SENDERNAME: view.sender.assign(data); return;
      case jam_subfield::RECEIVERNAME: header.to_name.assign(data); return;
      case jam_subfield::SUBJECT:
        if (!have_subject) header.subject.assign(data);
        have_subject = true;
        return;
      // This case breaks instead of returning because the offset must also appear as a control
      // line.
      case jam_subfield::TZUTCINFO: header.utc_offset = utc_offset_of(data); break;
      default: break;
    }
    view.control += control_line_of(id, data);
    add_trailer_line(parts, id, data);
  });
  // The header gets a cleaned copy of the name, while view.sender keeps the stored bytes.
  header.from_name = view.sender;
  strip_control_chars(header.from_name);
  strip_control_chars(header.to_name);
  strip_control_chars(header.subject);
  header.date_written = packed_of_jam_date(stored.date_written);
  header.date_arrived = stored.date_processed != 0 ? packed_of_jam_date(stored.date_processed) : header.date_written;
  // The time is taken from the JAM date, not from the packed stamp, which would lose odd seconds.
  // Only the first nine characters, the date, come from format_fts_date.
  const std::tm written = broken_down(stored.date_written);
  char text[32];
  std::snprintf(text, sizeof text, "%s  %02d:%02d:%02d", format_fts_date(header.date_written).substr(0, 9).c_str(),
                written.tm_hour, written.tm_min, written.tm_sec);
  header.fts_date = text;
  view.trailer = parts.seen_by + parts.path + parts.via;
}

uint32_t jam_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // timegm reads the local fields as if they were UTC: 14:00 on a clock two hours east is stored
  // as 14:00, not 12:00.
  return static_cast<uint32_t>(timegm(&local));
}

uint32_t jam_date_of(PackedDateTime stamp, unsigned seconds) {
  std::tm fields{};
  fields.tm_year = static_cast<int>(packed_year(stamp)) - 1900;
  fields.tm_mon = static_cast<int>(packed_month(stamp)) - 1;
  fields.tm_mday = static_cast<int>(packed_day(stamp));
  fields.tm_hour = static_cast<int>(packed_hours(stamp));
  fields.tm_min = static_cast<int>(packed_minutes(stamp));
  fields.tm_sec = static_cast<int>(seconds);
  const std::time_t date = timegm(&fields);
  return date < 0 ? 0 : static_cast<uint32_t>(date);
}

PackedDateTime packed_of_jam_date(uint32_t date) {
  const std::tm fields = broken_down(date);
  // tm_year counts from 1900, so dates before 1980 become UNKNOWN_DATE. A JAM date of 0 is 1970
  // and falls under this.
  return fields.tm_year < 80 ? UNKNOWN_DATE : pack_local_time(fields);
}

uint32_t written_date_of(const MessageHeader& header) {
  std::string text = header.fts_date;
  PackedDateTime stamp = header.date_written;
  if (!stamp_is_plausible(stamp)) {
    stamp = text.empty() ? UNKNOWN_DATE : parse_fts_date(text);
    if (stamp == UNKNOWN_DATE) return jam_date_now();
  }
  // The stamp decides the date and time; the text adds only its seconds, and only if it reads as
  // the same stamp.
  return jam_date_of(stamp, seconds_of(stamp, header.fts_date));
}

std::vector<uint8_t> subfields_of(const MessageHeader& header, std::string_view control,
                                  JamMessageHeader& stored) {
  std::vector<uint8_t> out;
  append_subfield(out, jam_subfield::SENDERNAME, header.from_name);
  append_subfield(out, jam_subfield::RECEIVERNAME, header.to_name);
  append_subfield(out, jam_subfield::SUBJECT, header.subject);
  // Addressing lines the header does not reflect yet are applied to it first.
  NetAddress origin = header.origin;
  NetAddress destination = header.destination;
  std::string lines(control.substr(0, control.find('\0')));
  // This must run before the address subfields are appended, since INTL, FMPT and TOPT lines are
  // not stored themselves and would otherwise lose their addresses.
  read_address_kludges(lines, origin, destination);
  append_subfield(out, jam_subfield::OADDRESS, address_text(origin));
  if (has_destination(destination)) append_subfield(out, jam_subfield::DADDRESS, address_text(destination));
  // Preset for a message without such lines; append_control_subfield overwrites them when it meets
  // one.
  stored.msgid_crc = stored.reply_crc = jam_crc("");
  std::string_view rest = lines;
  while (!rest.empty()) {
    // The search starts at 1 to pass over the mark that opens the current line. From 0 it would
    // find that mark again, cut an empty line and never advance. In "\1PID: a\1FLAGS b" it finds
    // 7.
    const size_t next = rest.find(CONTROL_MARK, 1);
    std::string_view line = rest.substr(0, next);
    if (!line.empty() && line[0] == CONTROL_MARK) line.remove_prefix(1);
    append_control_subfield(out, line, stored);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }
  return out;
}

void append_trailer_subfields(std::string_view lines, std::vector<uint8_t>& out) {
  while (!lines.empty()) {
    size_t end = lines.find_first_of("\r\n");
    std::string_view line = lines.substr(0, end);
    // CR LF counts as one line end. The line was cut before end moves, so it holds neither
    // character.
    if (end != std::string_view::npos && lines[end] == '\r' && end + 1 < lines.size() && lines[end + 1] == '\n') ++end;
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    if (starts_with(line, SEEN_BY)) append_subfield(out, jam_subfield::SEENBY2D, trimmed(line.substr(SEEN_BY.size())));
    if (starts_with(line, PATH)) append_subfield(out, jam_subfield::PATH2D, trimmed(line.substr(PATH.size())));
    if (starts_with(line, VIA)) append_subfield(out, jam_subfield::TRACE, trimmed(line.substr(VIA.size())));
  }
}

// ---- TrailingLines ----

bool TrailingLines::hand_on(size_t count, const Sink& sink) {
  if (count == 0) return true;
  // The sink gets a view into held_, valid only during the call because the erase follows. If the
  // sink fails, nothing is erased.
  if (!sink(std::string_view(held_).substr(0, count))) return false;
  held_.erase(0, count);
  lines_end_ = lines_end_ > count ? lines_end_ - count : 0;
  return true;
}

// Hands on every line that turns out to be text, with the trailing lines
// held before it; keeps whole trailing lines and a line that may become
// one. At the end of the text every line is whole.
bool TrailingLines::settle(const Sink& sink, bool at_end) {
  for (;;) {
    const size_t end = held_.find_first_of("\r\n", lines_end_);
    if (end == std::string::npos) break;
    size_t after = end + 1;
    if (held_[end] == '\r' && after < held_.size() && held_[after] == '\n') ++after;
    const std::string_view line = std::string_view(held_).substr(lines_end_, end - lines_end_);
    if (is_trailing_line(line)) {
      // A LF may still follow a CR at the end of what is held.
      if (!at_end && held_[end] == '\r' && after == held_.size()) break;
      lines_end_ = after;
      continue;
    }
    // The count runs from the start of held_, so trailing lines before this one go too: with
    // "SEEN-BY: 1\rbye\r" both lines are handed on, in order.
    if (!hand_on(after, sink)) return false;
  }
  if (at_end) {
    const std::string_view open_line = std::string_view(held_).substr(lines_end_);
    return open_line.empty() || is_trailing_line(open_line) || hand_on(held_.size(), sink);
  }
  // NULs at the end of what is held may be the closing ones: they are judged
  // with what follows them.
  const size_t kept = std::max(held_.find_last_not_of('\0') + 1, lines_end_);
  const size_t closing_nuls = held_.size() - kept;
  const std::string_view open_line = std::string_view(held_).substr(lines_end_, kept - lines_end_);
  // The open line may still hold the CR that stopped the loop above, so it is cut there before
  // being judged.
  const bool text_for_sure = !may_become_trailing_line(open_line.substr(0, open_line.find_first_of("\r\n")));
  if (text_for_sure || held_.size() > HOLD_LIMIT) {
    // Closing NULs stay held for the next call, unless they alone exceed HOLD_LIMIT; then they go
    // out as text, which keeps memory bounded.
    return hand_on(closing_nuls <= HOLD_LIMIT ? held_.size() - closing_nuls : held_.size(), sink);
  }
  return true;
}

bool TrailingLines::feed(std::string_view bytes, const Sink& sink) {
  held_.append(bytes);
  return settle(sink, false);
}

bool TrailingLines::finish(const Sink& sink, std::string& lines) {
  // This cannot cut into the whole trailing lines, since each ends in CR or LF, so lines_end_
  // stays valid.
  held_.erase(held_.find_last_not_of('\0') + 1);
  if (!settle(sink, true)) return false;
  // After a successful settle, held_ contains nothing but trailing lines; the last may lack a line
  // end. The resets below make the object ready for another text.
  lines = std::move(held_);
  held_.clear();
  lines_end_ = 0;
  return true;
}

}  // namespace tavo
