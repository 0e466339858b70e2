// Building and writing the "Your mail!" summary message.
//
// Text lines end with a carriage return alone. Hits are grouped by area in
// the order recorded: each change of area starts an "Area:" block.
#include "scan/summary.h"

#include "msgbase/dates.h"
#include "platform/filesystem.h"
#include "run/fatal.h"
#include "scan/personal_area.h"
#include "scan/scan_text.h"

namespace tavo {

namespace {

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

}  // namespace

std::string build_summary_text(const std::vector<PersonalHit>& hits) {
  std::string text = "You have the following personal messages:\r";
  std::string previous_tag = "none";
  for (const PersonalHit& hit : hits) {
    if (equal_nocase(previous_tag, "none") || !equal_nocase(previous_tag, hit.area_tag)) {
      text += format_text("\rArea: %s\r\r", hit.area_tag.c_str());
    }
    text += entry_line(hit);
    previous_tag = hit.area_tag;
    if (text.size() > SUMMARY_TEXT_LIMIT) {
      text += "\rText too long, message aborted..\r";
      return text;
    }
  }
  text += format_text("\r\r--- %s\r", PRODUCT_VERSION);
  text += SUMMARY_ORIGIN;
  return text;
}

void write_summary() {
  AreaHandle* area =
      use_personal_area(format_text("Error opening LocalArea (%s)!", settings.personal_area_path.c_str()));
  MessageHeader header = summary_header();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  if (message == nullptr) fatal_error("Error opening message for writing!");
  std::string text = build_summary_text(hit_list);
  // The terminating NUL is written with the text.
  uint32_t length = static_cast<uint32_t>(text.size()) + 1;
  if (area->ops.write_message(message, 0, &header, text.c_str(), length, length, 0, nullptr) == -1) {
    fatal_error("Error writing message!");
  }
  area->ops.close_message(message);
  done_with_personal_area(area);
  hit_list.clear();
}

}  // namespace tavo
