// Counting the personal messages of a run and showing the tally (see tally.h).
#include "report/tally.h"

#include <string>

#include "report/status.h"

namespace tavo {

namespace {

// One set of counts for the whole program, changed in place by the functions below; only
// start_tally clears it.
PersonalTally tally;
bool started = false;
bool would = false;

}  // namespace

void start_tally(bool dry_run) {
  tally = PersonalTally{};
  started = true;
  would = dry_run;
}

bool tally_started() { return started; }

void count_personal(PersonalOutcome outcome) {
  switch (outcome) {
    case PersonalOutcome::taken:
      ++tally.taken;
      break;
    case PersonalOutcome::received:
      ++tally.received;
      break;
    case PersonalOutcome::failed:
      ++tally.failed;
      break;
    case PersonalOutcome::waiting:
      ++tally.waiting;
      break;
  }
}

void count_listed(uint32_t count) {
  // The counts are unsigned, so a count above what waits is cut first: with 2 waiting and a count
  // of 3, the subtraction would wrap to 4294967295. Cut to 2, it leaves 0 waiting and found()
  // unchanged.
  if (count > tally.waiting) count = tally.waiting;
  tally.waiting -= count;
  tally.taken += count;
}

const PersonalTally& personal_tally() { return tally; }

void show_tally() {
  // Added before waiting is cleared, so found() stays the same and a second call adds nothing.
  tally.failed += tally.waiting;
  tally.waiting = 0;
  show_activity("Personal messages: " + std::to_string(tally.found()) + " found, " +
                std::to_string(tally.taken) + (would ? " would be taken." : " taken."));
  show_activity("Already received: " + std::to_string(tally.received) + ", failed: " +
                std::to_string(tally.failed) + ".");
}

}  // namespace tavo
