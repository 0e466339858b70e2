// Damaged JAM bases: truncated files, subfield lengths past the header,
// index records outside the header file, text offsets outside the data
// file, counts that lie. The store reads what can be read, reports the
// rest, never reads outside a file and never takes a damaged message for
// a whole one; a copy written into a damaged base is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "jam/jam_fixture.h"
#include "jam/jam_store.h"
#include "platform/coding.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

using namespace jam_test;

// Damages a sound base of four messages in one way at a time and checks what the personal scan and
// the store make of it. A table pairs each damage, applied straight to the files, with the
// messages expected from either reader. One test goes through the table: write, damage, scan, open
// and read, then add a message and scan again. The two readers are judged separately because they
// depend on different files, so a message can be found by one and unreadable by the other.
void patch(const std::string& path, size_t offset, uint32_t value) {
  std::string bytes = file_bytes(path);
  ASSERT_LE(offset + 4, bytes.size());
  put_u32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, value);
  test::write_file(path, bytes);
}

void cut(const std::string& path, size_t length) { std::filesystem::resize_file(path, length); }

uint32_t header_of(const std::string& base, uint32_t number) {
  return u32_at(file_bytes(base + ".jdx"), (number - 1) * 8 + 4);
}

// One row of the table. The scan and store expectations are independent: with the data file cut in
// the third text, the store reads only 1 and 2, yet the scan still finds 1, 3 and 4 and reports no
// damage, since the headers are intact.
struct Damage {
  const char* name;
  std::function<void(const std::string& base)> apply;
  bool opens;                     // the store opens the base
  std::vector<uint32_t> readable;  // messages read whole through the store
  // 0 when the scan ran, even if it met damaged messages, and -1 when the header file itself was
  // unusable. A missing index gives 0 with nothing found, although the store refuses to open that
  // base.
  int16_t scan_result;
  std::vector<uint32_t> found;    // by the scan for "Sysop"
  bool damage_reported;
};

// Messages 1, 3 and 4 are to the sysop, 2 to all; each text is "text of N\r".
void write_sound_base(const std::string& base) {
  RawJam raw;
  // One message to someone else makes the scan's answer {1, 3, 4} differ from the full list {1, 2,
  // 3, 4} on a sound base.
  for (const char* to : {"Sysop", "All", "Sysop", "Sysop"}) {
    // The subject is the message's own number: the size is taken before the push, so the first
    // gets 0 + 1 = 1.
    raw.messages.push_back(raw_message("Sender", to, std::to_string(raw.messages.size() + 1)));
  }
  raw.write(base);
}

const std::vector<Damage>& damages() {
  using V = std::vector<uint32_t>;
  static const std::vector<Damage> cases = {
      {"the header file shorter than its fixed header", [](const std::string& b) { cut(b + ".jhr", 1000); },
       false, V{}, -1, V{}, false},
      {"no signature in the fixed header", [](const std::string& b) { patch(b + ".jhr", 0, 0x58585858); },
       false, V{}, -1, V{}, false},
      {"the header file cut in the third header",
       [](const std::string& b) { cut(b + ".jhr", header_of(b, 3) + 40); }, true, V{1, 2}, 0, V{1}, true},
      {"the data file cut in the third text",
       [](const std::string& b) { cut(b + ".jdt", file_bytes(b + ".jdt").find("text of 3") + 4); }, true, V{1, 2}, 0,
       V{1, 3, 4}, false},
      {"a subfield length past the header (as a maintenance tool wrote it)",
       [](const std::string& b) { patch(b + ".jhr", header_of(b, 2) + 8, 0xFFFEFE83); }, true, V{1, 2, 3, 4}, 0,
       V{1, 3, 4}, true},
      {"the last header's subfield length past the file",
       [](const std::string& b) { patch(b + ".jhr", header_of(b, 4) + 8, 0x7FFFFFFF); }, true, V{1, 2, 3, 4}, 0,
       V{1, 3, 4}, true},
      {"a subfield running past its header's subfields",
       [](const std::string& b) { patch(b + ".jhr", header_of(b, 3) + 76 + 4, 0x10000); }, true, V{1, 2, 3, 4}, 0,
       V{1, 4}, false},
      {"an index record outside the header file",
       [](const std::string& b) { patch(b + ".jdx", 8 + 4, 1000000000); }, true, V{1, 3, 4}, 0, V{1, 3, 4}, true},
      {"an index record into the fixed header", [](const std::string& b) { patch(b + ".jdx", 16 + 4, 100); }, true,
       V{1, 2, 4}, 0, V{1, 4}, true},
      {"an index record between headers",
       [](const std::string& b) { patch(b + ".jdx", 16 + 4, header_of(b, 3) + 2); }, true, V{1, 2, 4}, 0, V{1, 4},
       true},
      {"a text offset outside the data file",
       [](const std::string& b) { patch(b + ".jhr", header_of(b, 3) + 60, 1000000000); }, true, V{1, 2, 4}, 0,
       V{1, 3, 4}, false},
      {"a text length past the data file",
       [](const std::string& b) { patch(b + ".jhr", header_of(b, 1) + 64, 0xFFFFFFF0); }, true, V{2, 3, 4}, 0,
       V{1, 3, 4}, false},
      {"counts that lie",
       [](const std::string& b) {
         // Both counts in the fixed header are wrong here, and the expectations equal those of a
         // sound base: neither reader relies on them.
         patch(b + ".jhr", 8, 0xDEADBEEF);
         patch(b + ".jhr", 12, 100000);
       },
       true, V{1, 2, 3, 4}, 0, V{1, 3, 4}, false},
      {"an index with a record cut short",
       [](const std::string& b) { test::write_file(b + ".jdx", file_bytes(b + ".jdx") + "abc"); }, true,
       V{1, 2, 3, 4}, 0, V{1, 3, 4}, true},
      {"two records at one header",
       [](const std::string& b) { patch(b + ".jdx", 8 + 4, header_of(b, 1)); }, true, V{1, 2, 3, 4}, 0,
       V{1, 2, 3, 4}, false},
      {"a base number of 0", [](const std::string& b) { patch(b + ".jhr", 20, 0); }, true, V{1, 2, 3, 4}, 0,
       V{1, 3, 4}, false},
      {"no index file", [](const std::string& b) { std::filesystem::remove(b + ".jdx"); }, false, V{}, 0, V{},
       false},
      {"a directory for the header file",
       [](const std::string& b) {
         std::filesystem::remove(b + ".jhr");
         // The name still exists but cannot be read as a file, which must fail like an unusable
         // header file and not like a missing base.
         std::filesystem::create_directory(b + ".jhr");
       },
       false, V{}, -1, V{}, false},
  };
  return cases;
}

TEST(JamDamagedBase, ReadWhatCanBeReadAndReportTheRest) {
  init_message_base(MsgBaseParams{0, 2, 0});
  for (const Damage& damage : damages()) {
    // A new directory for each row, so no damage carries over into the next.
    TempDir dir;
    const std::string base = dir.path() + "/area";
    write_sound_base(base);
    damage.apply(base);
    JamScanOutcome outcome;
    EXPECT_EQ(jam_scan_personal(base, {"Sysop"}, true, "", outcome), damage.scan_result) << damage.name;
    EXPECT_EQ(outcome.found, damage.found) << damage.name;
    EXPECT_EQ(outcome.damaged != 0, damage.damage_reported) << damage.name;
    AreaHandle* area = open_jam(base);
    EXPECT_EQ(area != nullptr, damage.opens) << damage.name;
    // Rows whose base does not open end here; the rest must also accept a new message.
    if (area == nullptr) continue;
    std::vector<uint32_t> readable;
    // Goes one past the four messages, so a number made up from a partial index record, such as
    // the three stray bytes in one row, would show in the list.
    for (uint32_t n = 1; n <= 5; ++n) {
      const ReadBack back = read_back(area, n);
      if (!back.opened) continue;
      readable.push_back(n);
      // Only the common start is compared because a record can lead to another message: with two
      // records at one header, number 2 reads "text of 1".
      EXPECT_EQ(back.text.substr(0, 8), "text of ") << damage.name << ", message " << n;
    }
    EXPECT_EQ(readable, damage.readable) << damage.name;
    // A copy written into the damaged base is whole and found.
    ASSERT_EQ(add_message(area, make_header("Me", "Sysop", "new"), "", "new text\r"), 0) << damage.name;
    const uint32_t number = area->high_number;
    EXPECT_EQ(read_back(area, number).text, "new text\r") << damage.name;
    EXPECT_EQ(area->ops.close_area(area), 0);
    ASSERT_EQ(jam_scan_personal(base, {"Sysop"}, true, "", outcome), 0) << damage.name;
    // Has to stop the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(outcome.found.empty()) << damage.name;
    EXPECT_EQ(outcome.found.back(), number) << damage.name;
  }
}

}  // namespace
}  // namespace tavo
