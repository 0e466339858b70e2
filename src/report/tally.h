// The closing tally of a run: how many personal messages it found, took,
// found already received, and could not take.
//
// Every message the transfer looks at as personal mail ends up in exactly
// one of four counts: taken (copied or moved into the personal area, or
// listed in a summary that was written), already received (it carried the
// received mark and was passed over), failed (it could not be read,
// copied, marked or deleted, or another program took or changed it
// meanwhile), or waiting (recorded for a summary not yet written). Found
// is their sum. A message the scan only took for personal mail (its name
// hash matched) and that turns out to be addressed to someone else is not
// counted at all; a message met twice in one area counts once.
//
// The tally is shown at the end of the scan, and before the message of a
// fatal error during it; what still waits for its summary then counts as
// failed.
#pragma once

#include <cstdint>

namespace tavo {

enum class PersonalOutcome { taken, received, failed, waiting };

struct PersonalTally {
  uint32_t taken = 0;
  uint32_t received = 0;
  uint32_t failed = 0;
  uint32_t waiting = 0;
  uint32_t found() const { return taken + received + failed + waiting; }
};

// Starts counting (all counts 0). With `dry_run` the tally tells what a run
// would take ("would be taken").
void start_tally(bool dry_run);
// True from start_tally on.
bool tally_started();
void count_personal(PersonalOutcome outcome);
// `count` waiting messages were listed in a summary that was written.
void count_listed(uint32_t count);
const PersonalTally& personal_tally();

// The two lines of the tally, each within the 50 characters a log entry
// keeps for counts of up to six digits:
//   "Personal messages: F found, T taken."
//   "Already received: R, failed: X."
// Shown (and logged) as Recent Activity lines; waiting messages are added
// to the failed ones first.
void show_tally();

}  // namespace tavo
