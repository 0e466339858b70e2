// The summary message of LIST mode: one "Your mail!" message in the
// personal area that lists every recorded PersonalHit by area, number,
// sender and subject.
#pragma once

#include <string>
#include <vector>

#include "scan/transfer.h"

namespace tavo {

// The summary text is cut off once it grows beyond this many characters.
constexpr size_t SUMMARY_TEXT_LIMIT = 15500;
// An entry line holds at most this many characters, its carriage return included.
constexpr size_t SUMMARY_LINE_LIMIT = 79;

// The summary message's text for `hits`, without the terminating NUL.
std::string build_summary_text(const std::vector<PersonalHit>& hits);

// Writes "Your mail!" into the personal area and empties hit_list.
void write_summary();

}  // namespace tavo
