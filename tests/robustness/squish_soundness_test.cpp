// What vazuz does to Squish bases when something goes wrong underneath it,
// run after run, with the consistency check of every base after every run:
// - a deletion whose write fails (a file size limit) is reported, leaves
//   its change marker, and is repaired by the next run, losing nothing;
// - a repair of a base whose index lost its entries keeps every message;
// - a free frame of a damaged personal area that reaches over a stored
//   message is not written into;
// - marking received changes the attribute field and the index entry's
//   received bit, and no other byte of either file;
// - killed at any write of a long copy, the personal area never keeps a
//   copy that is not whole;
// - base files and the change marker are never made through a symbolic
//   link that leads nowhere; links to regular files are followed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/formats.h"
#include "platform/coding.h"
#include "robustness/robustness_fixture.h"
#include "squish/squish_records.h"

namespace tavo::test {
namespace {

class SquishSoundness : public ::testing::Test {
 protected:
  void SetUp() override { init_message_base(MsgBaseParams{}); }
};

// The message behind the one moved lies beyond the file size limit, so the
// deletion can unlink the moved message from the one before it but not
// from the one behind it.
TEST_F(SquishSoundness, FailedDeletionIsReportedAndRepairedByTheNextRun) {
  Tree tree(Store::squish);
  std::string echo = tree.add_area("ECHO", "echo", Store::squish,
                                   {letter_about("O before", false, std::string(3000, 'o') + "\r"),
                                    letter_about("P mine", true), letter_about("Q behind", false)});
  tree.write_config({"MODE MOVE"});
  const std::vector<uint32_t> frames = frames_of(echo);
  ASSERT_EQ(frames.size(), 3u);
  Outcome limited = tree.run({}, frames[2] + 2);
  SCOPED_TRACE(limited.output);
  EXPECT_TRUE(limited.has("Cannot kill message #2!"));
  EXPECT_TRUE(std::filesystem::exists(echo + ".sqr")) << "the deletion left no marker";
  EXPECT_EQ(squish_fault(tree.personal_path()), "");

  Outcome next = tree.run();
  SCOPED_TRACE(next.output);
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(squish_fault(echo), "");
  EXPECT_EQ(squish_fault(tree.personal_path()), "");
  EXPECT_FALSE(std::filesystem::exists(echo + ".sqr"));
  std::vector<std::string> left = squish_subjects(echo);
  EXPECT_TRUE(left == (std::vector<std::string>{"O before", "P mine", "Q behind"}) ||
              left == (std::vector<std::string>{"O before", "Q behind"}));
  EXPECT_EQ(squish_subjects(tree.personal_path()), (std::vector<std::string>{"P mine"}));
}

// A personal area with the marker of a change that was cut off and an
// index that lost its entries: the next run's repair keeps its six
// messages, and the copy goes behind them.
TEST_F(SquishSoundness, RepairKeepsTheMessagesAnEmptiedIndexLost) {
  Tree tree(Store::squish);
  std::vector<Letter> earlier;
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    earlier.push_back(letter_about("earlier " + std::to_string(i), true, std::string(200 + i, 'e') + "\r"));
    expected.push_back("earlier " + std::to_string(i));
  }
  ASSERT_TRUE(add_letters(tree.personal_path(), Store::squish, earlier));
  std::filesystem::resize_file(tree.personal_path() + ".sqi", 0);
  write_file(tree.personal_path() + ".sqr", "");
  tree.add_area("ECHO", "echo", Store::squish, {letter_about("new mine", true)});
  tree.write_config({"MODE COPY"});
  Outcome outcome = tree.run();
  SCOPED_TRACE(outcome.output);
  EXPECT_EQ(outcome.exit_code, 0);
  expected.push_back("new mine");
  EXPECT_EQ(squish_subjects(tree.personal_path()), expected);
  auto personal = read_letters(tree.personal_path(), Store::squish);
  ASSERT_TRUE(personal && personal->size() == 7);
  for (int i = 0; i < 6; ++i) EXPECT_EQ((*personal)[i].text, std::string(200 + i, 'e') + "\r");
  EXPECT_EQ(squish_fault(tree.personal_path()), "");
  EXPECT_FALSE(std::filesystem::exists(tree.personal_path() + ".sqr"));
}

// The free frame left by a deleted message claims a length that reaches
// over the message behind it: the copy is added at the end instead, and
// the stored message keeps every byte but its link to the copy, now behind
// it (the damage itself stays).
TEST_F(SquishSoundness, FreeFrameReachingOverAMessageIsNotWrittenInto) {
  Tree tree(Store::squish);
  ASSERT_TRUE(add_letters(tree.personal_path(), Store::squish,
                          {letter_about("first", true, std::string(300, 'a') + "\r"),
                           letter_about("second", true, std::string(300, 'b') + "\r"),
                           letter_about("third", true, std::string(300, 'c') + "\r")}));
  std::vector<uint32_t> frames = frames_of(tree.personal_path());
  ASSERT_EQ(frames.size(), 3u);
  AreaHandle* area = open_area(tree.personal_path(), AREA_OPEN_EXISTING, AREA_TYPE_SQUISH);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->ops.kill_message(area, 2), 0);
  ASSERT_EQ(area->ops.close_area(area), 0);
  const std::string data = tree.path("personal.sqd");
  const uint32_t free_length = read_u32(data, frames[1] + frame_offset::frame_length);
  const uint32_t third_length = read_u32(data, frames[2] + frame_offset::frame_length);
  patch_u32(data, frames[1] + frame_offset::frame_length, free_length + 28 + third_length);
  // The third frame from its prev_frame field on.
  const size_t kept_from = frames[2] + frame_offset::prev_frame;
  const std::string third_before = read_file(data).substr(kept_from);
  const std::string fault_before = squish_fault(tree.personal_path());
  ASSERT_NE(fault_before, "");
  // Longer than the freed message, shorter than the length its frame claims.
  tree.add_area("ECHO", "echo", Store::squish, {letter_about("copied", true, std::string(700, 'z') + "\r")});
  tree.write_config({"MODE COPY"});
  Outcome outcome = tree.run();
  SCOPED_TRACE(outcome.output);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(read_file(data).substr(kept_from, third_before.size()), third_before);
  EXPECT_EQ(squish_subjects(tree.personal_path()), (std::vector<std::string>{"first", "third", "copied"}));
  EXPECT_EQ(squish_fault(tree.personal_path()), fault_before);
}

// A stored message header no header record would write back as it is:
// bytes behind the NULs of the names, a control character in the subject,
// reply links, odd date stamps and a UTC offset. Marking it received
// changes the 4 bytes of its attribute field in the data file and bit 31
// of its index entry's name hash (the last byte of the entry), and nothing
// else in either file.
TEST_F(SquishSoundness, MarkingChangesTheAttributeFieldAndTheIndexBitAlone) {
  Tree tree(Store::msg);
  Letter odd = letter_about("odd", true);
  odd.attributes = ATTR_LOCAL | ATTR_SENT;
  std::string echo = tree.add_area("ECHO", "echo", Store::squish, {letter_about("other", false), odd});
  const std::string data_path = echo + ".sqd", index_path = echo + ".sqi";
  const uint32_t frame = frames_of(echo).at(1);
  std::string data = read_file(data_path);
  uint8_t* header = reinterpret_cast<uint8_t*>(data.data()) + frame + FRAME_HEADER_SIZE;
  for (size_t i = 12; i < 36; ++i) header[4 + i] = static_cast<uint8_t>('a' + i);        // behind "Some Sender"
  for (size_t i = 9; i < 36; ++i) header[40 + i] = static_cast<uint8_t>(0x80 + i);       // behind "John Doe"
  header[76 + 1] = 0x07;                                                                 // "o\ad"
  for (size_t at : {148, 156, 164, 168, 172, 174, 178, 182, 214}) put_u32(header + at, 0x5A000000u + at);
  data.replace(frame + FRAME_HEADER_SIZE, 238, reinterpret_cast<const char*>(header), 238);
  write_file(data_path, data);
  const std::string index = read_file(index_path);
  tree.write_config({"MODE COPY"});

  Outcome outcome = tree.run();
  SCOPED_TRACE(outcome.output);
  EXPECT_EQ(outcome.exit_code, 0);
  const std::string data_after = read_file(data_path), index_after = read_file(index_path);
  ASSERT_EQ(data_after.size(), data.size());
  const size_t attributes_at = frame + FRAME_HEADER_SIZE;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i < attributes_at || i >= attributes_at + 4) {
      ASSERT_EQ(data_after[i], data[i]) << "data file byte " << i << " changed";
    }
  }
  EXPECT_EQ(get_u32(reinterpret_cast<const uint8_t*>(data_after.data()) + attributes_at),
            ATTR_LOCAL | ATTR_SENT | ATTR_RECEIVED);
  std::string index_marked = index;
  index_marked[12 + 11] = static_cast<char>(index_marked[12 + 11] | 0x80);
  EXPECT_EQ(index_after, index_marked);
  EXPECT_EQ(squish_fault(echo), "");
}

// vazuz_crash stops the MOVE of a message of 70,000 bytes (copied in
// pieces) into a Squish personal area at each of its writes in turn, and
// the normal program runs after it. The personal area never keeps a copy
// that is not whole, it always holds one (a source marked received before
// it was killed stays), and both bases are consistent.
TEST_F(SquishSoundness, CopyCutOffAtAnyWriteNeverStaysHalfWritten) {
  std::string long_text;
  for (int line = 0; long_text.size() < 70000; ++line) {
    long_text += "Line " + std::to_string(line) + " of a long one.\r";
  }
  long_text.resize(70000);
  int crash_points = 0;
  bool completed = false;
  for (int n = 0; n < 200 && !completed; ++n) {
    SCOPED_TRACE("killed before write " + std::to_string(n + 1));
    Tree tree(Store::squish);
    std::string echo = tree.add_area("ECHO", "echo", Store::squish,
                                     {letter_about("before", false), letter_about("long", true, long_text)});
    tree.write_config({"MODE MOVE", "NOTES NO"});
    Outcome crashed = tree.run({{"TAVO_CRASH_AFTER_WRITES", std::to_string(n)}}, -1, vazuz_crash_path());
    completed = crashed.signal == 0;
    if (!completed) {
      ASSERT_EQ(crashed.signal, SIGKILL) << crashed.output;
      ++crash_points;
      Outcome after = tree.run();
      EXPECT_EQ(after.exit_code, 0) << after.output;
    }
    EXPECT_EQ(squish_fault(echo), "");
    EXPECT_EQ(squish_fault(tree.personal_path()), "");
    auto personal = read_letters(tree.personal_path(), Store::squish).value_or(std::vector<Stored>{});
    EXPECT_GE(personal.size(), 1u);
    for (const Stored& copy : personal) EXPECT_EQ(copy.text, long_text) << "a copy that is not whole";
    EXPECT_EQ(count_messages(tree.personal_path(), Store::squish), static_cast<long>(personal.size()));
    std::vector<std::string> left = squish_subjects(echo);
    EXPECT_TRUE(left == std::vector<std::string>{"before"} || left == (std::vector<std::string>{"before", "long"}));
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(crash_points, 3);
}

// A base file that is a symbolic link to nowhere is never made through
// it: the run cannot open the personal area and says so, and nothing
// appears where the link points. The same for the change marker. Base
// files that are links to regular files elsewhere are read and written
// where they point.
TEST_F(SquishSoundness, SymbolicLinksAreFollowedOnlyToRegularFiles) {
  {
    SCOPED_TRACE("personal data file a link to nowhere");
    Tree tree(Store::squish);
    tree.add_area("ECHO", "echo", Store::squish, {letter_about("mine", true)});
    tree.write_config({"MODE COPY"});
    std::filesystem::create_directory(tree.path("elsewhere"));
    std::filesystem::create_symlink(tree.path("elsewhere/made.sqd"), tree.personal_path() + ".sqd");
    Outcome outcome = tree.run();
    EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
    EXPECT_TRUE(outcome.has("Error opening local area")) << outcome.output;
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("elsewhere")));
  }
  {
    SCOPED_TRACE("change marker a link to nowhere");
    Tree tree(Store::squish);
    ASSERT_TRUE(add_letters(tree.personal_path(), Store::squish, {letter_about("earlier", true)}));
    tree.add_area("ECHO", "echo", Store::squish, {letter_about("mine", true)});
    tree.write_config({"MODE COPY"});
    std::filesystem::create_directory(tree.path("elsewhere"));
    std::filesystem::create_symlink(tree.path("elsewhere/made"), tree.personal_path() + ".sqr");
    Outcome outcome = tree.run();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("elsewhere")));
    EXPECT_EQ(squish_subjects(tree.personal_path()), (std::vector<std::string>{"earlier", "mine"}));
  }
  {
    SCOPED_TRACE("echo area files links to regular files");
    Tree tree(Store::squish);
    std::filesystem::create_directory(tree.path("store"));
    ASSERT_TRUE(add_letters(tree.path("store/real"), Store::squish,
                            {letter_about("mine", true), letter_about("other", false)}));
    for (const char* extension : {".sqd", ".sqi"}) {
      std::filesystem::create_symlink(tree.path("store/real") + extension, tree.path("echo") + extension);
    }
    write_file(tree.path("TAVO.CFG"), "NAME \"John Doe\"\nTAVOAREA " + tree.personal_path() +
                                          "\nTAVOTYPE SQUISH\nMODE MOVE\nECHOAREA ECHO " + tree.path("echo") +
                                          " -$\n");
    Outcome outcome = tree.run();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path("echo.sqd")));
    EXPECT_EQ(squish_subjects(tree.path("store/real")), (std::vector<std::string>{"other"}));
    EXPECT_EQ(squish_subjects(tree.personal_path()), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(squish_fault(tree.path("store/real")), "");
  }
}

}  // namespace
}  // namespace tavo::test
