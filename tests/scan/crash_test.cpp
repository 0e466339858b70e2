// Runs stopped (SIGKILL) before each of their writes in turn: whatever the
// point, a source message is marked received or deleted only when its
// complete copy is already in the personal area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/fixture_tree.h"
#include "support/squish_bases.h"

namespace tavo::test {
namespace {

// A body of 40001 bytes, closing carriage return included. A copy counts only if it holds this
// whole text, so one that stops partway cannot pass.
const std::string TEXT = std::string(40000, 'q') + "\r";
// The tag must be the one on the ECHOAREA line of the test's configuration, because the note is
// compared byte for byte as the start of the copy's body.
const std::string NOTE_COPY = copy_note("Copied", "ECHO");
const std::string NOTE_MOVE = copy_note("Moved", "ECHO");

StoredMessage source_message() {
  StoredMessage m;
  m.body = TEXT;
  return m;
}

// Tries each numbered file of the area until one body equals note plus TEXT. A missing directory
// yields no numbers, so it counts as no copy. The size test comes first because
// decode_stored_message throws on fewer than 190 bytes.
bool complete_copy_in(const std::string& personal, const std::string& note) {
  for (uint32_t n : msg_numbers(personal)) {
    std::string bytes = read_file(personal + "/" + std::to_string(n) + ".msg");
    // A file cut short by the stop is no copy.
    if (bytes.size() >= STORED_HEADER_SIZE && decode_stored_message(bytes).body == note + TEXT) return true;
  }
  return false;
}

TEST(CrashedRun, SourceIsTakenOnlyOnceItsCopyIsComplete) {
  ASSERT_NE(std::getenv("VAZUZ_CRASH"), nullptr) << "VAZUZ_CRASH names the crash build of the program";
  for (const char* mode : {"COPY", "MOVE"}) {
    bool finished = false;
    // The count starts at 0, a stop before the first write, and grows by one per round. The first
    // run to exit with 0 got through without being stopped and ends the loop; 200 only bounds it.
    for (int writes = 0; writes < 200 && !finished; ++writes) {
      SCOPED_TRACE(std::string(mode) + " stopped before write " + std::to_string(writes + 1));
      // A fresh tree for each round, so a copy left by an earlier stop cannot vouch for this one.
      SystemTree tree;
      tree.make_msg_area("echo");
      write_msg(tree.path("echo"), 1, source_message());
      tree.write_config({"NAME \"John Doe\"", "ECHOAREA ECHO echo", std::string("MODE ") + mode});
      RunOptions options;
      options.program_variable = "VAZUZ_CRASH";
      options.environment = {{"TAVO_CRASH_AFTER_WRITES", std::to_string(writes)}};
      RunResult run = tree.run({}, options);
      // A run ended by SIGKILL is reported as 137 (128 + 9), so a stopped round does not count as
      // finished.
      finished = run.exit_code == 0;
      const std::string note = std::string(mode) == "MOVE" ? NOTE_MOVE : NOTE_COPY;
      bool copied = complete_copy_in(tree.path("personal"), note);
      if (!tree.exists("echo/1.msg")) {
        EXPECT_TRUE(copied) << "source deleted without a complete copy";
        continue;
      }
      StoredMessage source = read_msg(tree.path("echo"), 1);
      // Whatever the point of the stop, a source that is still there must keep its text.
      EXPECT_EQ(source.body, TEXT);
      if (source.attributes & 0x0004) {
        EXPECT_TRUE(copied) << "source marked without a complete copy";
      }
      // Without this a run that exits with 0 but copies nothing would pass, since its source is
      // neither gone nor marked.
      if (finished) {
        EXPECT_TRUE(copied);
      }
    }
    EXPECT_TRUE(finished) << mode << ": the run never completed";
  }
}

}  // namespace
}  // namespace tavo::test
