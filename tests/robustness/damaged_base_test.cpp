// Damaged bases run through the whole program. Each case builds a tree of
// three echo areas (a sound *.MSG area, the damaged one of any format, a
// sound Squish area) and a Squish personal area, damages the middle one
// and runs vazuz:
// - in COPY mode without received marks, where the run is asked to change
//   nothing in the echo areas: the damaged area is reported, both sound
//   areas are copied from, and the damaged area's files are byte for byte
//   what they were;
// - in MOVE mode: the same reports, the sound areas' personal messages
//   moved, and no personal message that could be read from the damaged
//   area before the run is gone from both the area and the personal area.
// The personal area stays consistent in every case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "jam/jam_records.h"
#include "platform/coding.h"
#include "robustness/robustness_fixture.h"
#include "squish/name_hash.h"
#include "squish/squish_records.h"

namespace tavo::test {
namespace {

// ---- Byte surgery on one file ----

std::string load(const std::string& path) { return read_file(path); }

// Loads the whole file, overwrites two bytes and writes it all back, so the length stays as it
// was. A failed ASSERT returns from this helper alone: the failure is recorded, the file stays as
// it was, and the calling case runs on.
void patch_u16(const std::string& path, size_t offset, uint16_t value) {
  std::string bytes = load(path);
  ASSERT_LE(offset + 2, bytes.size()) << path;
  put_u16(reinterpret_cast<uint8_t*>(bytes.data()) + offset, value);
  write_file(path, bytes);
}

// resize_file also grows a file, filling it with zero bytes, so a length past the end would pad
// the file instead of cutting it.
void truncate_to(const std::string& path, size_t length) {
  std::filesystem::resize_file(path, length);
}

// The file has to go first: create_directory does not replace a regular file of that name.
void replace_by_directory(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
}

// ---- Squish layout of the damaged base (the record offsets of the store) ----

namespace base_field = ::tavo::base_offset;
namespace frame_field = ::tavo::frame_offset;
constexpr size_t FRAME_HEADER = FRAME_HEADER_SIZE;

// ---- The tree ----

// The damaged area's three messages: two personal ones and one for someone else.
std::vector<Letter> damaged_letters() {
  // d1 and d3 keep the default addressee, which makes them personal; only d2 names someone else.
  // The cases below rely on this order: message 1 is D1, 2 is D2 and 3 is D3. D3 also has a
  // 301-byte text and control lines of its own, so that cuts and wrong sizes have something to
  // hit.
  Letter d1, d2, d3;
  d1.subject = "D1 personal";
  d2.subject = "D2 other";
  d2.to = "Someone Else";
  d3.subject = "D3 personal";
  d3.text = std::string(300, 'x') + "\r";
  d3.control = "\x01MSGID: 2:200/2 00000003\x01PID: test";
  return {d1, d2, d3};
}

// The prefix keeps the subjects of the two sound areas apart, since copies from both end up in one
// personal area and are counted there by subject.
std::vector<Letter> sound_letters(const std::string& prefix) {
  Letter mine, other;
  mine.subject = prefix + " personal";
  other.subject = prefix + " other";
  other.to = "Someone Else";
  return {mine, other};
}

// Chooses both the configuration written and the checks made after the run: copy_unmarked stops at
// the byte comparison, move goes on to what was deleted and what is left.
enum class Mode { copy_unmarked, move };

// One row of the table. Rows are built when the suite is registered, before any tree exists, so
// apply is a function that gets the path later and finds its offsets in the base it is given.
struct Damage {
  std::string name;
  Store store;
  // Applied to the damaged area's path (directory or base path).
  std::function<void(const std::string&)> apply;
  std::string report;  // a text the run must show, "" for the area's line alone
  bool needs_modes = false;  // permission case: skipped for root
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
// Without it a failing parameter would be shown as raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) {
  *out << store_name(damage.store) << ": " << damage.name;
}

// Holds the row by reference, so it must not outlive the parameter; the tests use it as a
// temporary within one statement.
struct RunCheck {
  const Damage& damage;
  Mode mode;

  // Each ASSERT here returns from run() only, which ends the test because both tests call it as
  // their last statement. Code added after such a call would still be executed.
  void run() const {
    Tree tree(Store::squish);
    std::string good_msg = tree.add_area("GOOD.MSG", "goodmsg", Store::msg, sound_letters("GM"));
    // The damaged area gets a directory of its own, so that a snapshot of it holds no file of the
    // sound areas. It also still exists when a case removes the area itself.
    std::filesystem::create_directory(tree.path("b"));
    std::string broken = tree.add_area("BROKEN", "b/broken", damage.store, damaged_letters());
    std::string good_sq = tree.add_area("GOOD.SQ", "goodsq", Store::squish, sound_letters("GS"));
    tree.write_config(mode == Mode::move ? std::vector<std::string>{"MODE MOVE"}
                                         : std::vector<std::string>{"MODE COPY", "MARKRECEIVED NO"});
    // Comes after the areas and the configuration are written and before the first snapshot: what
    // is compared later is the damaged state, not the sound one.
    damage.apply(broken);

    Snapshot before = snapshot(tree.path("b"));
    // Records which messages our own store can still read despite the damage. This is the measure
    // for the loss check at the end, so it has to be taken before vazuz runs.
    auto readable = read_letters(broken, damage.store);
    // If reading alone altered the files, a difference found after the run could not be put down
    // to vazuz.
    ASSERT_EQ(snapshot(tree.path("b")), before) << "reading the damaged area changed it";

    Outcome outcome = tree.run();
    // Adds the program's output to the message of each failure below.
    SCOPED_TRACE(outcome.output);
    // A damaged area is something to report, not a reason for the whole run to fail, so the exit
    // code must be 0 even here.
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.has("BROKEN")) << "the damaged area has no line";
    if (!damage.report.empty()) {
      EXPECT_TRUE(outcome.has(damage.report)) << damage.report;
    }
    EXPECT_TRUE(outcome.has("Done! Total runtime:"));

    auto personal = read_letters(tree.personal_path(), Store::squish);
    ASSERT_TRUE(personal);
    EXPECT_EQ(squish_fault(tree.personal_path()), "");
    // Finding both copies shows that the run went on past the damaged area: GM comes before it in
    // the configuration and GS after it.
    EXPECT_EQ(count_subject(*personal, "GM personal"), 1);
    EXPECT_EQ(count_subject(*personal, "GS personal"), 1);
    // Three counts that cannot be negative add up to 0 only if each is 0. D1 and D3 are not
    // counted here, because whether they can be copied depends on the damage.
    EXPECT_EQ(count_subject(*personal, "GM other") + count_subject(*personal, "GS other") +
                  count_subject(*personal, "D2 other"), 0);

    if (mode == Mode::copy_unmarked) {
      EXPECT_EQ(snapshot(tree.path("b")), before) << "the damaged area was changed";
      return;
    }
    // A deletion moves index entries and frames about; it never needs more room.
    for (const auto& [name, bytes] : snapshot(tree.path("b"))) {
      // A file that was not there before counts as 0 bytes, so a new one may have up to 4096
      // bytes, and an old one of 1000 bytes may reach 5096.
      auto was = before.find(name);
      size_t old_size = was == before.end() ? 0 : was->second.size();
      EXPECT_LE(bytes.size(), old_size + 4096) << name << " grew";
    }
    auto msg_after = read_letters(good_msg, Store::msg);
    auto sq_after = read_letters(good_sq, Store::squish);
    ASSERT_TRUE(msg_after && sq_after);
    EXPECT_EQ(count_subject(*msg_after, "GM personal"), 0);
    EXPECT_EQ(count_subject(*msg_after, "GM other"), 1);
    EXPECT_EQ(count_subject(*sq_after, "GS personal"), 0);
    EXPECT_EQ(count_subject(*sq_after, "GS other"), 1);
    EXPECT_EQ(squish_fault(good_sq), "");
    // When the area could not be opened before the run, there is no list of messages to compare
    // with.
    if (!readable) return;
    // An area that no longer opens counts as empty, so each message readable before must then be
    // in the personal area.
    auto broken_after = read_letters(broken, damage.store).value_or(std::vector<Stored>{});
    for (const Stored& message : *readable) {
      const std::string& subject = message.header.subject;
      // At least one, not exactly one: a copy whose original could not be deleted is allowed. D2
      // must still be in its own area, as its count in the personal area was required to be 0
      // above.
      EXPECT_GE(count_subject(*personal, subject) + count_subject(broken_after, subject), 1)
          << "lost: " << subject;
    }
  }
};

// ---- The table ----

std::vector<Damage> msg_damages() {
  std::vector<Damage> cases;
  auto add = [&](std::string name, std::function<void(const std::string&)> apply,
                 std::string report = "", bool needs_modes = false) {
    cases.push_back({std::move(name), Store::msg, std::move(apply), std::move(report), needs_modes});
  };
  // The header takes the first 190 bytes. 189 cuts off its last byte, 190 leaves a header without
  // text, and 191 leaves one byte of text.
  for (size_t length : {0, 1, 100, 189, 190, 191, 220}) {
    add("1.msg truncated to " + std::to_string(length),
        [length](const std::string& dir) { truncate_to(dir + "/1.msg", length); });
  }
  add("3.msg without its closing NUL", [](const std::string& dir) {
    std::string bytes = load(dir + "/3.msg");
    bytes.pop_back();
    write_file(dir + "/3.msg", bytes);
  });
  add("1.msg header texts without terminators", [](const std::string& dir) {
    std::string bytes = load(dir + "/1.msg");
    // The first 164 bytes are the from, to, subject and date texts of the *.MSG header (36 + 36 +
    // 72 + 20). With no NUL in them, a reader has to stop at each field's width.
    for (size_t i = 0; i < 164; ++i) bytes[i] = 'A';
    write_file(dir + "/1.msg", bytes);
  });
  add("3.msg text of 100000 bytes without NUL", [](const std::string& dir) {
    // Keeps the sound header and replaces the text, so that only the end of the file can stop the
    // reading of it.
    std::string bytes = load(dir + "/3.msg").substr(0, 190) + std::string(100000, 'y');
    write_file(dir + "/3.msg", bytes);
  });
  add("1.msg control lines of junk", [](const std::string& dir) {
    std::string bytes = load(dir + "/1.msg").substr(0, 190);
    bytes += "\x01INTL \x01INTL 99999:99999/99999 x\r\x01" + std::string(5000, '\x01') +
             "\x01FMPT -1\r\x01TOPT 70000\rAREA:\r";
    // The closing NUL is put back so that the junk before it is the only damage in this case.
    bytes.push_back('\0');
    write_file(dir + "/1.msg", bytes);
  });
  add("2.msg is a directory", [](const std::string& dir) { replace_by_directory(dir + "/2.msg"); });
  // 65537 is 1 in the 16 bits a message number has: a second message 1.
  add("files named 0.msg, x.msg and 65537.msg", [](const std::string& dir) {
    // The copies are taken from the message for someone else, so the rule that no D2 reaches the
    // personal area covers these files too.
    std::string any = load(dir + "/2.msg");
    write_file(dir + "/0.msg", any);
    write_file(dir + "/x.msg", any);
    write_file(dir + "/65537.msg", any);
  });
  add("lastread is a directory",
      [](const std::string& dir) { std::filesystem::create_directory(dir + "/lastread"); });
  // The mark lies above all three message numbers, so nothing counts as new and the personal
  // messages have to stay where they are.
  add("lastread beyond every message", [](const std::string& dir) {
    write_file(dir + "/lastread", std::string("\xff\xff\xff\xff", 4));
  }, "No new messages..");
  add("area path is a regular file", [](const std::string& dir) {
    std::filesystem::remove_all(dir);
    write_file(dir, "not a directory");
  }, "Error opening");
  // Only the area's own directory goes; its parent stays, so the snapshots still have a directory
  // to look at.
  add("area directory missing", [](const std::string& dir) { std::filesystem::remove_all(dir); },
      "Empty area..");
  add("1.msg unreadable", [](const std::string& dir) { ::chmod((dir + "/1.msg").c_str(), 0); }, "",
      true);
  add("area directory unreadable", [](const std::string& dir) { ::chmod(dir.c_str(), 0); },
      "Error opening", true);
  return cases;
}

std::vector<Damage> squish_damages() {
  std::vector<Damage> cases;
  auto add = [&](std::string name, std::function<void(const std::string&)> apply,
                 std::string report = "", bool needs_modes = false) {
    cases.push_back({std::move(name), Store::squish, std::move(apply), std::move(report), needs_modes});
  };
  // Truncation at every record boundary of the data file: inside and at
  // the end of the base header, and at each frame's start, the end of its
  // header, the end of its message header and just before its end.
  std::vector<std::pair<std::string, std::function<size_t(const std::vector<uint32_t>&, size_t)>>>
      cuts = {{"0", [](auto&, size_t) { return size_t{0}; }},
              {"100 (inside the base header)", [](auto&, size_t) { return size_t{100}; }},
              {"255", [](auto&, size_t) { return size_t{255}; }},
              {"256 (no frames)", [](auto&, size_t) { return size_t{256}; }}};
  for (size_t frame = 0; frame < 3; ++frame) {
    std::string label = "frame " + std::to_string(frame + 1);
    // A cut is a function of the frame offsets and the file size, because both are known only once
    // the base is written. The frame number is captured by value, as the loop is over by the time
    // it is called.
    cuts.push_back({label + " start", [frame](auto& f, size_t) { return size_t{f[frame]}; }});
    cuts.push_back({label + " + 14", [frame](auto& f, size_t) { return size_t{f[frame]} + 14; }});
    cuts.push_back({label + " header end", [frame](auto& f, size_t) { return f[frame] + FRAME_HEADER; }});
    cuts.push_back({label + " message header end",
                    [frame](auto& f, size_t) { return f[frame] + FRAME_HEADER + 238; }});
    // Frames follow each other in the file, so a frame ends where the next one starts. The last
    // has no successor and ends at the file size: for frame 3 the cut is size - 1, for frame 1 it
    // is the start of frame 2 minus 1.
    cuts.push_back({label + " end - 1", [frame](auto& f, size_t size) {
                      return (frame + 1 < f.size() ? size_t{f[frame + 1]} : size) - 1;
                    }});
  }
  for (auto& [label, where] : cuts) {
    add(".sqd truncated at " + label, [where](const std::string& base) {
      // The offsets must be read before the cut, since the cut may remove the very frames they are
      // read from.
      std::vector<uint32_t> frames = frames_of(base);
      ASSERT_EQ(frames.size(), 3u);
      truncate_to(base + ".sqd", where(frames, load(base + ".sqd").size()));
    });
  }
  // An index entry has 12 bytes and three messages make 36. Lengths 11, 25 and 35 end inside an
  // entry and must be reported as an index error; 12 and 24 leave one or two whole entries, which
  // looks like a sound shorter index, so no special text is expected; 0 is an empty area.
  for (size_t length : {0, 11, 12, 24, 25, 35}) {
    add(".sqi truncated to " + std::to_string(length),
        [length](const std::string& base) { truncate_to(base + ".sqi", length); },
        length == 0 ? "Empty area.." : length % 12 ? "Error in index!" : "");
  }

  // Returns the damage as a function that looks up the frame when it is applied. The values are
  // captured by copy because these parameters are gone by then. The frame counts from 0, so 2
  // means the third message, and at() throws if the base has fewer frames.
  auto on_frame = [](size_t frame, size_t field, uint32_t value) {
    return [=](const std::string& base) {
      patch_u32(base + ".sqd", frames_of(base).at(frame) + field, value);
    };
  };
  auto on_header = [](size_t field, uint32_t value) {
    return [=](const std::string& base) { patch_u32(base + ".sqd", field, value); };
  };
  // An entry holds the frame offset at 0, the UID at 4 and the name hash at 8. Entries count from
  // 0: the UID of the third is at 2 * 12 + 4 = 28.
  auto on_index = [](size_t entry, size_t field, uint32_t value) {
    return [=](const std::string& base) { patch_u32(base + ".sqi", entry * 12 + field, value); };
  };
  add("frame 1 with a wrong identifier", on_frame(0, frame_field::frame_id, 0x12345678));
  add("frame 3 with a wrong identifier", on_frame(2, frame_field::frame_id, 0));
  add("cyclic chain: frame 3 leads back to frame 1", [](const std::string& base) {
    // The offsets are taken once, before the first patch, so that the second patch does not depend
    // on how the damaged chain is read. Both directions are patched, which makes a ring that looks
    // consistent from either side.
    auto frames = frames_of(base);
    patch_u32(base + ".sqd", frames[2] + frame_field::next_frame, frames[0]);
    patch_u32(base + ".sqd", frames[0] + frame_field::prev_frame, frames[2]);
  });
  add("frame 2 leads to itself", [](const std::string& base) {
    auto frames = frames_of(base);
    patch_u32(base + ".sqd", frames[1] + frame_field::next_frame, frames[1]);
    patch_u32(base + ".sqd", frames[1] + frame_field::prev_frame, frames[1]);
  });
  add("chains crossing: frame 2 also heads the free chain", [](const std::string& base) {
    // Frames 2 and 3 stay in the message chain and become the free chain as well. Code that
    // trusted the free chain would reuse the room of messages that still exist.
    auto frames = frames_of(base);
    patch_u32(base + ".sqd", base_field::first_free_frame, frames[1]);
    patch_u32(base + ".sqd", base_field::last_free_frame, frames[2]);
  });
  add("frame 1 links into the middle of frame 2", [](const std::string& base) {
    // The target lies inside the file, so a check against the file size alone does not catch it;
    // what is read there is not the start of a frame.
    auto frames = frames_of(base);
    patch_u32(base + ".sqd", frames[0] + frame_field::next_frame, frames[1] + 10);
  });
  add("free frame type on a message frame", [](const std::string& base) {
    patch_u16(base + ".sqd", frames_of(base).at(0) + frame_field::frame_type, 1);
  });
  // Far past the end of the file, yet still positive as a signed 32-bit number, unlike the
  // 0xFFFFFFF0 used for the sizes below.
  add("index entry 1 beyond the file", on_index(0, 0, 0x7FFFFFF0));
  // The offset equals the file size, the first position with no byte behind it: a check that uses
  // > where >= is needed would let it through.
  add("index entry 3 at the file's end", [](const std::string& base) {
    patch_u32(base + ".sqi", 2 * 12, static_cast<uint32_t>(load(base + ".sqd").size()));
  });
  add("index entry 2 inside the base header", on_index(1, 0, 100));
  add("index entry 1 with frame offset 0", on_index(0, 0, 0));
  add("index UIDs not rising", on_index(2, 4, 1));
  add("index UIDs all zero", [](const std::string& base) {
    for (size_t entry = 0; entry < 3; ++entry) patch_u32(base + ".sqi", entry * 12 + 4, 0);
  });
  // The index alone now claims that D2 is personal. The program has to compare the name in the
  // message header as well, report the mismatch and leave the message uncopied.
  add("someone else's message under a personal name hash",
      on_index(1, 8, squish_hash("John Doe")), "doesn't seem to be personal");
  // Chosen so that 32-bit sums wrap: 0xFFFFFFF0 + 16 is 0, and an end computed that way would seem
  // to lie inside the file.
  add("huge frame_length", on_frame(0, frame_field::frame_length, 0xFFFFFFF0));
  add("huge message_length", on_frame(0, frame_field::message_length, 0xFFFFFFF0));
  add("huge control_size", on_frame(2, frame_field::control_size, 0xFFFFFFF0));
  add("message_length below the message header", on_frame(0, frame_field::message_length, 10));
  add("control_size above message_length", [](const std::string& base) {
    auto frames = frames_of(base);
    // Derived from the stored length, so the control text is 100 bytes too long for its message
    // whatever size D3 has.
    uint32_t length = read_u32(base + ".sqd", frames[2] + frame_field::message_length);
    patch_u32(base + ".sqd", frames[2] + frame_field::control_size, length + 100);
  });
  add("huge message_count", on_header(base_field::message_count, 0xFFFFFFFF));
  add("huge high_number", on_header(base_field::high_number, 0x7FFFFFFF));
  add("first_frame beyond the file", on_header(base_field::first_frame, 0x40000000));
  add("end_of_data beyond the file", on_header(base_field::end_of_data, 0xFFFFFFF0));
  add("end_of_data inside the base header", on_header(base_field::end_of_data, 10));
  add("next_uid 0", on_header(base_field::next_uid, 0));
  add("base_header_length 0", [](const std::string& base) {
    // The field has 16 bits; a 32-bit patch would overwrite the two bytes after it too and damage
    // more than the case names.
    patch_u16(base + ".sqd", base_field::base_header_length, 0);
  });
  add("frame_header_length 65535", [](const std::string& base) {
    patch_u16(base + ".sqd", base_field::frame_header_length, 0xFFFF);
  });
  add("frame_header_length 0", [](const std::string& base) {
    patch_u16(base + ".sqd", base_field::frame_header_length, 0);
  });
  add(".sqd is a directory", [](const std::string& base) { replace_by_directory(base + ".sqd"); });
  add(".sqi is a directory", [](const std::string& base) { replace_by_directory(base + ".sqi"); });
  add(".sqd missing", [](const std::string& base) { std::filesystem::remove(base + ".sqd"); });
  // A missing index is reported like one cut to 0 bytes, even though the data file still holds the
  // messages.
  add(".sqi missing", [](const std::string& base) { std::filesystem::remove(base + ".sqi"); },
      "Empty area..");
  add(".sqd unreadable", [](const std::string& base) { ::chmod((base + ".sqd").c_str(), 0); }, "",
      true);
  add(".sqi unreadable", [](const std::string& base) { ::chmod((base + ".sqi").c_str(), 0); }, "",
      true);
  // The base can be read but not changed. In MOVE mode a message may thus be both copied and left
  // behind, which the loss check permits.
  add(".sqd read-only", [](const std::string& base) { ::chmod((base + ".sqd").c_str(), 0444); }, "",
      true);
  return cases;
}

// ---- JAM layout of the damaged base (the record offsets of the store) ----

namespace jam_base = ::tavo::jam_base_offset;
namespace jam_header = ::tavo::jam_header_offset;
constexpr size_t JAM_RECORD = 8;  // ToCRC, HdrOffset

// The .jhr offset of message `number`'s header, as its index record says.
uint32_t jam_header_at(const std::string& base, uint32_t number) {
  // Message numbers count from 1 and the offset follows the 4-byte ToCRC: for message 2 it is read
  // at (2 - 1) * 8 + 4 = 12. The index must still be whole when this is called.
  return read_u32(base + ".jdx", (number - 1) * JAM_RECORD + 4);
}

std::vector<Damage> jam_damages() {
  std::vector<Damage> cases;
  auto add = [&](std::string name, std::function<void(const std::string&)> apply, std::string report = "") {
    cases.push_back({std::move(name), Store::jam, std::move(apply), std::move(report), false});
  };
  // Takes two steps when applied: the index record gives the header's place in the .jhr, and the
  // field is patched relative to that. on_record below changes the index record itself and leaves
  // the header alone.
  auto on_header = [](uint32_t number, size_t field, uint32_t value) {
    return [=](const std::string& base) { patch_u32(base + ".jhr", jam_header_at(base, number) + field, value); };
  };
  auto on_record = [](uint32_t number, uint32_t offset) {
    return [=](const std::string& base) { patch_u32(base + ".jdx", (number - 1) * JAM_RECORD + 4, offset); };
  };
  auto on_base = [](size_t field, uint32_t value) {
    return [=](const std::string& base) { patch_u32(base + ".jhr", field, value); };
  };
  // Truncated files: the fixed header, a header, the subfields, a text, the index.
  add(".jhr truncated to 0", [](const std::string& base) { truncate_to(base + ".jhr", 0); }, "Error opening");
  // The fixed header of a JAM base has 1024 bytes, so 1000 leaves it incomplete and the base
  // cannot be opened at all.
  add(".jhr truncated inside its fixed header",
      [](const std::string& base) { truncate_to(base + ".jhr", 1000); }, "Error opening");
  // A message header has 76 fixed bytes before its subfields. 40 cuts within them, while 90 in the
  // next case keeps them and ends 14 bytes into the subfields.
  add(".jhr truncated in the second header",
      [](const std::string& base) { truncate_to(base + ".jhr", jam_header_at(base, 2) + 40); }, "Error in index!");
  add(".jhr truncated in the third header's subfields",
      [](const std::string& base) { truncate_to(base + ".jhr", jam_header_at(base, 3) + 90); }, "Error in index!");
  // Headers and index are intact, so the area opens and the fault only shows when the first text
  // is read. That is why a message is named here and not the index.
  add(".jdt truncated to 0", [](const std::string& base) { truncate_to(base + ".jdt", 0); },
      "Error opening message #1!");
  add(".jdt truncated in the third text", [](const std::string& base) {
    // Leaves 10 bytes of D3's 301-byte text. The place comes from the header in the .jhr, which
    // this cut does not touch.
    truncate_to(base + ".jdt", read_u32(base + ".jhr", jam_header_at(base, 3) + jam_header::text_offset) + 10);
  }, "Error opening message #3!");
  // Records have 8 bytes: 7 and 12 end inside one and are an index error, while 16 is two whole
  // records, so the third message drops out of the index and no special text is expected.
  for (size_t length : {0, 7, 12, 16}) {
    add(".jdx truncated to " + std::to_string(length),
        [length](const std::string& base) { truncate_to(base + ".jdx", length); },
        length == 0 ? "Empty area.." : length % JAM_RECORD ? "Error in index!" : "");
  }
  // Subfield lengths past the header (as a maintenance tool wrote one), and past the file.
  add("subfield length of the second header past it", on_header(2, jam_header::subfield_len, 0xFFFEFE83),
      "Error in index!");
  add("subfield length of the last header past the file", on_header(3, jam_header::subfield_len, 0x7FFFFFFF),
      "Error in index!");
  // Index records outside the .jhr or into its fixed header.
  add("index record 2 outside the .jhr", on_record(2, 1000000000), "Error in index!");
  // Offset 100 is inside the file but within its first 1024 bytes, where no message header can be,
  // so a lower bound has to be checked as well as an upper one.
  add("index record 3 into the fixed header", on_record(3, 100), "Error in index!");
  add("index record 1 at the end of the .jhr",
      [](const std::string& base) { patch_u32(base + ".jdx", 4, static_cast<uint32_t>(load(base + ".jhr").size())); },
      "Error in index!");
  // Text offsets and lengths outside the .jdt.
  add("text offset of message 3 outside the .jdt", on_header(3, jam_header::text_offset, 0x7FFFFFF0),
      "Error opening message #3!");
  // The text starts where it should, but 0x10000 (65536) bytes from there lead past the end of the
  // small .jdt: start and end must both be checked.
  add("text length of message 1 past the .jdt", on_header(1, jam_header::text_length, 0x10000),
      "Error opening message #1!");
  // Counts that lie.
  add("ActiveMsgs 0", on_base(jam_base::active_msgs, 0));
  // No special text is expected for the wrong counts: the index records decide which messages
  // there are, and the sound areas must be handled as usual.
  add("ActiveMsgs far above the messages", on_base(jam_base::active_msgs, 0xFFFFFFFF));
  add("BaseMsgNum 0", on_base(jam_base::base_msg_num, 0));
  // Files that are not there, or not files.
  add(".jhr is a directory", [](const std::string& base) { replace_by_directory(base + ".jhr"); },
      "Cause: Is a directory: ");
  add(".jdt missing", [](const std::string& base) { std::filesystem::remove(base + ".jdt"); },
      "Cause: No such file or directory: ");
  add(".jdx missing", [](const std::string& base) { std::filesystem::remove(base + ".jdx"); }, "Empty area..");
  add(".jlr missing", [](const std::string& base) { std::filesystem::remove(base + ".jlr"); });
  return cases;
}

// The position in this list becomes part of the test name, so a row added in the middle renames
// all those after it.
std::vector<Damage> all_damages() {
  std::vector<Damage> cases = msg_damages();
  for (Damage& damage : squish_damages()) cases.push_back(std::move(damage));
  for (Damage& damage : jam_damages()) cases.push_back(std::move(damage));
  return cases;
}

class DamagedBase : public ::testing::TestWithParam<Damage> {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running. Without the skip, the permission cases
  // would fail for root, who can open the files regardless of their modes.
  void SetUp() override {
    init_message_base(MsgBaseParams{});
    if (GetParam().needs_modes && ::geteuid() == 0) {
      GTEST_SKIP() << "running as root, which file modes do not stop: no file is unreadable "
                      "or read-only to it";
    }
  }
};

TEST_P(DamagedBase, CopyReportsItAndLeavesItUnchanged) {
  RunCheck{GetParam(), Mode::copy_unmarked}.run();
}

TEST_P(DamagedBase, MoveReportsItAndLosesNothing) { RunCheck{GetParam(), Mode::move}.run(); }

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique.
// Other characters become underscores, so "next_uid 0" gives "next_uid_0", and the index keeps
// labels apart that become equal this way. The cast is needed because isalnum is undefined for
// negative char values.
std::string case_name(const ::testing::TestParamInfo<Damage>& info) {
  std::string name = std::string(store_name(info.param.store)) + "_";
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.index);
}

// The table is built while the suite is registered, before any SetUp, so the functions that build
// it may only describe damage and must leave file access to apply.
INSTANTIATE_TEST_SUITE_P(Table, DamagedBase, ::testing::ValuesIn(all_damages()), case_name);

}  // namespace
}  // namespace tavo::test

namespace tavo::test {
namespace {

// A personal area whose base header counts far more messages than its
// index holds: a copy written into it must not place its index entry at
// the counted position, which would make the index file as large as the
// count says (and every later index load as large).
TEST(DamagedPersonalArea, MessageCountBeyondTheIndexDoesNotGrowIt) {
  init_message_base(MsgBaseParams{});
  Tree tree(Store::squish);
  Letter earlier;
  earlier.subject = "already there";
  ASSERT_TRUE(add_letters(tree.personal_path(), Store::squish, {earlier}));
  // The index holds one entry of 12 bytes. An entry placed by this count would start at 1000000 *
  // 12, making the .sqi about 12 MB.
  patch_u32(tree.personal_path() + ".sqd", base_field::message_count, 1000000);
  tree.add_area("GOOD.MSG", "goodmsg", Store::msg, sound_letters("GM"));
  tree.write_config({"MODE COPY"});

  Outcome outcome = tree.run();
  // The exit code is left unchecked and the output only shown on failure: the run may refuse the
  // damaged personal area or write to it, as long as the two rules below hold.
  SCOPED_TRACE(outcome.output);
  // 4096 bytes have room for 341 entries, far more than the two messages need and far less than
  // the count would ask for.
  EXPECT_LE(std::filesystem::file_size(tree.personal_path() + ".sqi"), 4096u);
  // In COPY mode the original has to stay in its area, whatever became of the copy.
  auto source = read_letters(tree.path("goodmsg"), Store::msg);
  ASSERT_TRUE(source);
  EXPECT_EQ(count_subject(*source, "GM personal"), 1);
}

}  // namespace
}  // namespace tavo::test
