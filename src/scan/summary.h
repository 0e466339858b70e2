// The summary messages of LIST mode: "Your mail!" messages in the personal
// area that list every recorded PersonalHit by area, number, sender and
// subject.
//
// One summary holds as many entries as fit its length limit; when more
// remain, the next "Your mail!" message continues the list, and its first
// line says so. Each summary is written and closed before the messages it
// lists are marked received, so a run that cannot write one (a full disk)
// leaves those messages for the next run to list again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scan/transfer.h"

namespace tavo {

// A summary is full once its text grows beyond this many characters.
constexpr size_t SUMMARY_TEXT_LIMIT = 15500;
// An entry line holds at most this many characters, its carriage return included.
constexpr size_t SUMMARY_LINE_LIMIT = 79;

// One summary message's text, without the terminating NUL, and the hits
// it lists: hits[first] up to hits[end].
struct SummaryPart {
  std::string text;
  size_t end = 0;
};

// The summary that lists hits from hits[first] on, as many as fit; one
// with `first` above 0 continues the list of the one before.
SummaryPart build_summary_part(const std::vector<PersonalHit>& hits, size_t first);

// Writes the summaries of hit_list into the personal area, marks what each
// lists once it is closed, and empties hit_list.
void write_summary();

}  // namespace tavo
