// Full disk: vazuz runs in a child with a file size limit (RLIMIT_FSIZE,
// SIGXFSZ ignored), so every write past the limit fails with EFBIG and a
// copy into the personal area fails part-way. The limit is set at several
// points inside the copy of a large message, after a small message's copy
// has gone through. Each run must end with "Error writing message!" and
// exit code 1, followed by its cause (the file size limit, on the file
// that could not grow), leave the personal area consistent (the Squish
// and JAM checks pass; no part of the large message stands there as if it
// were a complete copy), keep the small message's copy whole, and in MOVE
// mode leave the large message in its own area.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "robustness/robustness_fixture.h"

namespace tavo::test {
namespace {

const std::string BIG_TEXT = [] {
  std::string text;
  for (int line = 0; line < 120; ++line) text += "Line " + std::to_string(line) + " of a long letter.\r";
  return text;
}();
const std::string SMALL_TEXT = "Short and sweet.\r";

struct DiskCase {
  Store personal;
  Store source;
  bool move;
};

std::string describe(const DiskCase& c) {
  return std::string("personal ") + store_name(c.personal) + ", source " + store_name(c.source) +
         (c.move ? ", MOVE" : ", COPY");
}

// The file of the personal area a copy makes grow furthest: the data file
// (Squish), the text file (JAM; its header file is the smaller one here),
// or the new message's own file (*.MSG, named by its prefix).
std::string grown_file(const Tree& tree, Store personal) {
  if (personal == Store::msg) return tree.personal_path() + "/.tavo-new-";
  return tree.personal_path() + (personal == Store::squish ? ".sqd" : ".jdt");
}

// The bytes a limit is counted from: the end of the grown file, or the
// start of the new message file (*.MSG).
uint64_t limit_base(const Tree& tree, Store personal) {
  if (personal == Store::msg) return 0;
  return std::filesystem::file_size(grown_file(tree, personal));
}

// Offsets into the large copy at which writing stops: before anything of it,
// inside the frame header, inside the message header, inside the control
// information and note, inside the text. A JAM text holds the note and the
// text alone: the small copy's text is within the first 100 bytes.
std::vector<uint64_t> cut_points(Store personal) {
  if (personal == Store::msg) return {1000, 1100, 1190, 1300, 2000, 3000};
  if (personal == Store::jam) return {100, 120, 500, 1500, 2900};
  return {700, 710, 728, 800, 966, 1000, 1500, 3000};
}

// The log's entry that follows the one holding `entry`; "" when none.
std::string log_entry_after(const std::string& log, const std::string& entry) {
  const size_t at = log.find(entry);
  if (at == std::string::npos) return "";
  const size_t next = log.find(" TAVO ", at + entry.size());
  if (next == std::string::npos) return "";
  const size_t end = log.find('\r', next);
  return log.substr(next + 6, end == std::string::npos ? std::string::npos : end - next - 6);
}

void PrintTo(const DiskCase& c, std::ostream* out) { *out << describe(c); }

class FullDisk : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
};

TEST_P(FullDisk, CopyFailsPartWayAndNothingIsHalfWritten) {
  const DiskCase& c = GetParam();
  for (uint64_t cut : cut_points(c.personal)) {
    SCOPED_TRACE(describe(c) + ", limit at " + std::to_string(cut));
    Tree tree(c.personal);
    // A personal area that already holds mail makes a data file larger than
    // anything the run writes elsewhere, so only the copies meet the limit.
    std::vector<Letter> earlier(40);
    for (size_t i = 0; i < earlier.size(); ++i) {
      earlier[i].subject = "earlier " + std::to_string(i);
      earlier[i].text = std::string(400, 'e') + "\r";
    }
    ASSERT_TRUE(add_letters(tree.personal_path(), c.personal, earlier));
    Letter small, big;
    small.subject = "small";
    small.text = SMALL_TEXT;
    big.subject = "big";
    big.text = BIG_TEXT;
    std::string source = tree.add_area("SOURCE", "source", c.source, {small, big});
    // The log is written only where the limit leaves it the room.
    std::vector<std::string> config = {c.move ? "MODE MOVE" : "MODE COPY"};
    if (c.personal != Store::msg) config.push_back("LOG tavo.log");
    tree.write_config(config);

    Outcome outcome = tree.run({}, static_cast<long>(limit_base(tree, c.personal) + cut));
    SCOPED_TRACE(outcome.output);
    EXPECT_EQ(outcome.exit_code, 1);
    const std::string cause = "Cause: File too large: " + grown_file(tree, c.personal);
    EXPECT_TRUE(outcome.has("Error writing message!\n" + cause)) << cause;
    if (c.personal != Store::msg) {
      // The cause is logged whole, whatever its length.
      const std::string log = read_file(tree.path("tavo.log"));
      EXPECT_EQ(log_entry_after(log, "SOURCE: Error writing message!").rfind("SOURCE: " + cause, 0), 0u) << log;
    }

    EXPECT_EQ(base_fault(tree.personal_path(), c.personal), "");
    auto personal = read_letters(tree.personal_path(), c.personal);
    ASSERT_TRUE(personal);
    EXPECT_EQ(count_messages(tree.personal_path(), c.personal), static_cast<long>(personal->size()))
        << "an incomplete copy that cannot be read stays in the personal area";
    for (size_t i = 0; i < earlier.size(); ++i) {
      EXPECT_EQ(count_subject(*personal, earlier[i].subject), 1) << earlier[i].subject;
    }
    EXPECT_EQ(count_subject(*personal, "small"), 1);
    for (const Stored& message : *personal) {
      if (message.header.subject == "small" || message.header.subject == "big") {
        const std::string& want = message.header.subject == "small" ? SMALL_TEXT : BIG_TEXT;
        EXPECT_TRUE(message.text.size() >= want.size() &&
                    message.text.compare(message.text.size() - want.size(), want.size(), want) == 0)
            << "incomplete copy of " << message.header.subject << " looks like a message";
      }
    }
    EXPECT_EQ(base_fault(source, c.source), "");
    auto left = read_letters(source, c.source);
    ASSERT_TRUE(left);
    EXPECT_EQ(count_subject(*left, "big"), 1) << "the large message left its area";
    EXPECT_EQ(count_subject(*left, "small"), c.move ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(DiskCase{Store::squish, Store::squish, false},
                      DiskCase{Store::squish, Store::squish, true},
                      DiskCase{Store::squish, Store::msg, true},
                      DiskCase{Store::msg, Store::msg, false},
                      DiskCase{Store::msg, Store::msg, true},
                      DiskCase{Store::msg, Store::squish, true},
                      DiskCase{Store::jam, Store::jam, false},
                      DiskCase{Store::jam, Store::jam, true},
                      DiskCase{Store::jam, Store::msg, true},
                      DiskCase{Store::squish, Store::jam, true}),
    [](const ::testing::TestParamInfo<DiskCase>& info) {
      return std::string("personal_") + store_name(info.param.personal) + "_source_" +
             store_name(info.param.source) + (info.param.move ? "_move" : "_copy");
    });

}  // namespace
}  // namespace tavo::test
