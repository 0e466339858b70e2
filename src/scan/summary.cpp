// Building and writing the "Your mail!" summary messages.
//
// Text lines end with a carriage return alone. Hits are grouped by area in
// the order recorded: each change of area starts an "Area:" block, and so
// does the first entry of a summary, so a summary that continues the list
// repeats the "Area:" line of the area it continues. The entry that takes
// a text beyond SUMMARY_TEXT_LIMIT is the last of its summary.
#include "scan/summary.h"

#include "msgbase/dates.h"
#include "platform/filesystem.h"
#include "report/fatal.h"
#include "report/tally.h"
#include "scan/personal_area.h"
#include "scan/scan_text.h"
#include "scan/store_failure.h"

namespace tavo {

namespace {

constexpr const char* SUMMARY_HEADING = "You have the following personal messages:\r";
constexpr const char* CONTINUED_HEADING = "You have the following personal messages (continued):\r";
constexpr const char* CONTINUED_BELOW = "\rContinued in the next message..\r";
constexpr const char* SUMMARY_ORIGIN = " * Origin: TAVO personal mail scanner (0:0/0.0)\r";

// "#%4.4lu From: %0.26s (%0.40s)\r", shortened to SUMMARY_LINE_LIMIT
// characters where it is longer, so that it still ends with its carriage return.
std::string entry_line(const PersonalHit& hit) {
  std::string line = format_text("#%4.4lu From: %s (%s)\r",
                                 static_cast<unsigned long>(hit.message_number),
                                 cut_text(hit.from_name, 26).c_str(),
                                 cut_text(hit.subject, 40).c_str());
  if (line.size() > SUMMARY_LINE_LIMIT) {
    line.resize(SUMMARY_LINE_LIMIT - 1);
    line += '\r';
  }
  return line;
}

MessageHeader summary_header() {
  MessageHeader header;
  header.from_name = "TAVO";
  if (!settings.names.empty()) header.to_name = settings.names.front().name;
  header.subject = "Your mail!";
  header.attributes = settings.attributes;
  header.date_arrived = current_packed_time();
  header.date_written = header.date_arrived;
  return header;
}

// A summary that cannot be written whole is taken back, and the run ends
// with nothing it lists marked, naming the cause of the failure.
[[noreturn]] void abandon_summary(AreaHandle* area, MessageHandle* message, const char* failure) {
  const FailureCause cause = store_cause();
  if (message != nullptr) area->ops.discard_message(message);
  area->ops.close_area(area);
  fatal_error(failure, cause);
}

// Writes one summary message with `text` and closes it.
void write_summary_message(const std::string& text) {
  AreaHandle* area =
      use_personal_area(format_text("Error opening LocalArea (%s)!", settings.personal_area_path.c_str()));
  MessageHeader header = summary_header();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) abandon_summary(area, nullptr, "Error opening message for writing!");
  // The terminating NUL is written with the text.
  uint32_t length = static_cast<uint32_t>(text.size()) + 1;
  if (area->ops.write_message(message, 0, &header, text.c_str(), length, length, 0, nullptr) == -1) {
    abandon_summary(area, message, "Error writing message!");
  }
  if (area->ops.close_message(message) == -1) abandon_summary(area, nullptr, "Problem closing message!");
  done_with_personal_area(area);
}

}  // namespace

SummaryPart build_summary_part(const std::vector<PersonalHit>& hits, size_t first) {
  SummaryPart part;
  std::string& text = part.text;
  text = first == 0 ? SUMMARY_HEADING : CONTINUED_HEADING;
  std::string previous_tag = "none";
  size_t i = first;
  while (i < hits.size()) {
    const PersonalHit& hit = hits[i++];
    if (equal_nocase(previous_tag, "none") || !equal_nocase(previous_tag, hit.area_tag)) {
      text += format_text("\rArea: %s\r\r", hit.area_tag.c_str());
    }
    text += entry_line(hit);
    previous_tag = hit.area_tag;
    if (text.size() > SUMMARY_TEXT_LIMIT && i < hits.size()) {
      text += CONTINUED_BELOW;
      break;
    }
  }
  part.end = i;
  text += format_text("\r\r--- %s\r", PRODUCT_VERSION);
  text += SUMMARY_ORIGIN;
  return part;
}

void write_summary() {
  for (size_t first = 0; first < hit_list.size();) {
    SummaryPart part = build_summary_part(hit_list, first);
    write_summary_message(part.text);
    count_listed(static_cast<uint32_t>(part.end - first));
    mark_listed(hit_list, first, part.end);
    first = part.end;
  }
  hit_list.clear();
}

}  // namespace tavo
