// The *.MSG store beside other programs that change the same directory:
// marks and deletions made only on the message read, new messages under a
// temporary name until they are complete, what the next open does with the
// temporary files of a run that ended, links, pipes and devices under
// message names, the one NUL that ends every text written, and the lock a
// handle holds on a message it has open for writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "config/formats.h"
#include "msg_store_fixture.h"
#include "support/child_run.h"
#include "platform/filesystem.h"

namespace tavo::test {
namespace {

using namespace std::string_literals;
using SharingTest = MsgStoreTest;

// A stored message with every header byte in use: garbage behind the NULs
// of the text fields, zone and point words at 176-183, times read and cost.
StoredMessage busy_header(const std::string& body = "Hello\r\0"s) {
  StoredMessage m;
  m.from = "Anna Sender\0\xB7junk behind the name"s;
  m.to = "Bert Sysop\0old name"s;
  m.subject = "Subject\0and garbage behind it, to the end of the field........."s;
  m.date = "15 Jan 24  10:00:00\0"s;
  m.times_read = 7;
  m.dest_node = 20;
  m.orig_node = 30;
  m.cost = 99;
  m.orig_net = 300;
  m.dest_net = 200;
  m.written_date = 3;  // zones and points, not stamps
  m.written_time = 2;
  m.arrived_date = 4;
  m.arrived_time = 5;
  m.reply_to = 11;
  m.attribute = ATTR_PRIVATE;
  m.next_reply = 13;
  m.body = body;
  return m;
}

// The names in the directory that are not message names.
std::vector<std::string> other_names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!msg_number_of_name(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Opens message `number` for writing and reads its header and text.
MessageHandle* open_and_read(AreaHandle* area, uint32_t number, MessageHeader& header) {
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  if (message == nullptr) return nullptr;
  char text[64];
  area->ops.read_message(message, &header, 0, sizeof text, text, 0, nullptr);
  return message;
}

TEST_F(SharingTest, MarkingWritesTheAttributeWordAlone) {
  const StoredMessage stored = busy_header();
  put("1.msg", stored);
  AreaHandle* area = open();
  MessageHeader header;
  MessageHandle* message = open_and_read(area, 1, header);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(area->ops.write_attributes(message, header.attributes | ATTR_RECEIVED), 0);
  EXPECT_EQ(last_msg_error, ERR_NONE);
  area->ops.close_message(message);
  std::string expected = stored.bytes();
  expected[186] = static_cast<char>(ATTR_PRIVATE | ATTR_RECEIVED);
  EXPECT_EQ(bytes_of("1.msg"), expected);
  area->ops.close_area(area);
}

// What another program does to message 1 (`file`) after it was read, and
// whether a mark may still be written.
struct Change {
  const char* what;
  std::function<void(const std::string& file)> apply;
  bool still_markable;
};

void change_byte(const std::string& file, size_t offset, char value) {
  std::string bytes = read_file(file);
  bytes[offset] = value;
  write_file(file, bytes);
}

const std::vector<Change>& changes() {
  static const std::vector<Change> table = {
      {"nothing", [](const std::string&) {}, true},
      {"another program set an attribute bit", [](const std::string& file) { change_byte(file, 187, 0x01); }, true},
      {"deleted", [](const std::string& file) { ::unlink(file.c_str()); }, false},
      {"deleted and another message written under the number",
       [](const std::string& file) {
         ::unlink(file.c_str());
         write_file(file, busy_header("The tosser's new one\r\0"s).bytes());
       },
       false},
      {"replaced by a link to the file read",
       [](const std::string& file) {
         ::rename(file.c_str(), (file + ".moved").c_str());
         ::symlink((file + ".moved").c_str(), file.c_str());
       },
       false},
      {"a header byte changed in place", [](const std::string& file) { change_byte(file, 72, 'X'); }, false},
      {"text added", [](const std::string& file) { write_file(file, read_file(file) + "more\r"); }, false},
  };
  return table;
}

TEST_F(SharingTest, MarkingOnlyTheMessageRead) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.what);
    ::unlink(path("1.msg").c_str());
    ::unlink(path("1.msg.moved").c_str());
    put("1.msg", busy_header());
    AreaHandle* area = open();
    MessageHeader header;
    MessageHandle* message = open_and_read(area, 1, header);
    ASSERT_NE(message, nullptr);
    change.apply(path("1.msg"));
    const std::string before = std::filesystem::exists(path("1.msg")) ? bytes_of("1.msg") : "";
    const int16_t result = area->ops.write_attributes(message, header.attributes | ATTR_RECEIVED);
    const uint16_t error = last_msg_error;
    area->ops.close_message(message);
    if (change.still_markable) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(bytes_of("1.msg")[186], static_cast<char>(ATTR_PRIVATE | ATTR_RECEIVED));
      EXPECT_EQ(bytes_of("1.msg").substr(188), before.substr(188));
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(error, ERR_MESSAGE_CHANGED);
      if (!before.empty()) {
        EXPECT_EQ(bytes_of("1.msg"), before);
      }
    }
    area->ops.close_area(area);
  }
}

TEST_F(SharingTest, DeletingOnlyTheMessageRead) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.what);
    ::unlink(path("1.msg").c_str());
    ::unlink(path("1.msg.moved").c_str());
    put("1.msg", busy_header());
    AreaHandle* area = open();
    MessageHeader header;
    MessageHandle* message = open_and_read(area, 1, header);
    ASSERT_NE(message, nullptr);
    change.apply(path("1.msg"));
    const bool was_there = std::filesystem::exists(std::filesystem::symlink_status(path("1.msg")));
    const std::string before = was_there ? bytes_of("1.msg") : "";
    const int16_t result = area->ops.kill_open_message(message);  // closes the handle
    const bool deletable = std::string(change.what) == "nothing";
    if (deletable) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(std::filesystem::exists(path("1.msg")));
      EXPECT_EQ(numbers(area), std::vector<uint32_t>{});
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(last_msg_error, ERR_MESSAGE_CHANGED);
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path("1.msg"))), was_there);
      if (was_there) {
        EXPECT_EQ(bytes_of("1.msg"), before);
      }
    }
    // Nothing is left aside.
    for (const std::string& name : other_names(dir.path())) EXPECT_EQ(name, "1.msg.moved");
    EXPECT_EQ(area->ops.close_area(area), 0);
  }
}

TEST_F(SharingTest, KillByNumberDeletesWhatStandsThereNow) {
  put("2.msg", plain_message());
  AreaHandle* area = open();
  put("2.msg", busy_header());  // rewritten in place since the directory was read
  EXPECT_EQ(area->ops.kill_message(area, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(path("2.msg")));
  EXPECT_EQ(area->ops.kill_message(area, 2), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(other_names(dir.path()), std::vector<std::string>{});
  area->ops.close_area(area);
}

// Links, pipes and devices under message names: never listed, opened,
// written through or deleted; the file a link leads to stays as it was.
TEST_F(SharingTest, OnlyRegularFilesAreMessages) {
  TempDir outside;
  const std::string target = outside.file("elsewhere");
  write_file(target, busy_header().bytes());
  put("1.msg", plain_message());
  ASSERT_EQ(::symlink(target.c_str(), path("2.msg").c_str()), 0);
  ASSERT_EQ(::symlink(outside.file("missing").c_str(), path("3.msg").c_str()), 0);  // dangling
  ASSERT_EQ(::mkfifo(path("4.msg").c_str(), 0644), 0);
  const bool device = ::mknod(path("5.msg").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // /dev/null
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(numbers(area), std::vector<uint32_t>{1});
  for (uint32_t number : {2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(number);
    for (uint16_t mode : {MSG_OPEN_READ, MSG_OPEN_READ_WRITE}) {
      EXPECT_EQ(area->ops.open_message(area, mode, number), nullptr);
    }
    EXPECT_EQ(area->ops.kill_message(area, number), -1);
    MessageHandle* created = area->ops.open_message(area, MSG_OPEN_CREATE, number);
    if (created != nullptr) {  // only where nothing stood: never the case here
      ADD_FAILURE() << "a message was created over a link, pipe or device";
      area->ops.close_message(created);
    }
  }
  // New messages never take those numbers.
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "new\0"s), device ? 6u : 5u);
  area->ops.close_area(area);
  EXPECT_EQ(read_file(target), busy_header().bytes());
  EXPECT_TRUE(std::filesystem::is_symlink(path("2.msg")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("3.msg")));
  EXPECT_FALSE(std::filesystem::exists(outside.file("missing")));
  EXPECT_TRUE(std::filesystem::is_fifo(path("4.msg")));
}

// A pipe or a link put under a listed number after the directory was read
// is not read, written or deleted either, and nothing waits on the pipe.
TEST_F(SharingTest, APipeOrLinkPutThereLaterIsNoMessage) {
  TempDir outside;
  write_file(outside.file("elsewhere"), busy_header().bytes());
  put("1.msg", plain_message());
  put("2.msg", plain_message());
  AreaHandle* area = open();
  ASSERT_EQ(numbers(area), (std::vector<uint32_t>{1, 2}));
  ::unlink(path("1.msg").c_str());
  ASSERT_EQ(::mkfifo(path("1.msg").c_str(), 0644), 0);
  ::unlink(path("2.msg").c_str());
  ASSERT_EQ(::symlink(outside.file("elsewhere").c_str(), path("2.msg").c_str()), 0);
  MessageHandle* pipe = area->ops.open_message(area, MSG_OPEN_READ, 1);
  if (pipe != nullptr) {
    MessageHeader header;
    EXPECT_EQ(area->ops.read_message(pipe, &header, 0, 0, nullptr, 0, nullptr), -1);
    area->ops.close_message(pipe);
  }
  for (uint32_t number : {1u, 2u}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ_WRITE, number), nullptr);
    EXPECT_EQ(area->ops.kill_message(area, number), -1);
  }
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ, 2), nullptr);
  EXPECT_TRUE(std::filesystem::is_fifo(path("1.msg")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("2.msg")));
  EXPECT_EQ(read_file(outside.file("elsewhere")), busy_header().bytes());
  area->ops.close_area(area);
}

TEST_F(SharingTest, AHighWaterMarkIsNeverWrittenThroughALink) {
  TempDir outside;
  const std::string target = outside.file("mark");
  StoredMessage mark = plain_message();
  mark.from = HIGH_WATER_NAME;
  mark.to = HIGH_WATER_NAME;
  write_file(target, mark.bytes());
  ASSERT_EQ(::symlink(target.c_str(), path("1.msg").c_str()), 0);
  AreaHandle* area = open(AREA_TYPE_MSG | AREA_TYPE_ECHO);
  EXPECT_EQ(area->ops.set_high_water(area, 9), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(read_file(target), mark.bytes());
  EXPECT_TRUE(std::filesystem::is_symlink(path("1.msg")));
}

TEST_F(SharingTest, ANewMessageHasNoNumberUntilItIsClosed) {
  put("1.msg", plain_message());
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  const std::string text = "Written in two pieces.\r";
  ASSERT_EQ(area->ops.write_message(message, 0, &header, text.data(), static_cast<uint32_t>(text.size()), 0, 0,
                                    nullptr),
            0);
  // While it is written, no *.msg scan sees it.
  EXPECT_EQ(std::filesystem::exists(path("2.msg")), false);
  const std::vector<std::string> temporary = other_names(dir.path());
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(temporary[0].rfind(".tavo-new-" + std::to_string(::getpid()) + "-", 0), 0u) << temporary[0];
  // Another program takes the next number meanwhile, and one more in
  // another letter case.
  put("2.msg", busy_header());
  put("3.MSG", busy_header());
  ASSERT_EQ(area->ops.write_message(message, 1, nullptr, "more\r", 5, 0, 0, nullptr), 0);
  EXPECT_EQ(area->ops.close_message(message), 0);
  EXPECT_EQ(area->current_number, 4u);
  EXPECT_EQ(bytes_of("2.msg"), busy_header().bytes());
  EXPECT_EQ(bytes_of("3.MSG"), busy_header().bytes());
  EXPECT_EQ(read_whole(area, 4).text, text + "more\r\0"s);
  EXPECT_EQ(other_names(dir.path()), std::vector<std::string>{});
  area->ops.close_area(area);
}

TEST_F(SharingTest, ADiscardedMessageLeavesNothing) {
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  ASSERT_EQ(area->ops.write_message(message, 0, &header, "part", 4, 0, 0, nullptr), 0);
  EXPECT_EQ(area->ops.discard_message(message), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(area->message_count, 0u);
  // Then the next one gets the first number.
  EXPECT_EQ(write_new(area, header, "", "whole\0"s), 1u);
  // A message read cannot be discarded; its file stays.
  message = area->ops.open_message(area, MSG_OPEN_READ, 1);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(area->ops.discard_message(message), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_ARGUMENT);
  EXPECT_TRUE(std::filesystem::exists(path("1.msg")));
  EXPECT_EQ(area->ops.close_area(area), 0);  // the handle was closed
}

// The temporary files of a run that ended: copies never completed go when
// the area is opened for writing; messages renamed aside for deletion come
// back, under their number or the next free one. Those of running
// processes, this one included, stay.
TEST_F(SharingTest, AnOpenTidiesWhatAnEndedRunLeft) {
  const std::string ended = std::to_string(ended_process_id());
  const std::string running = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  const StoredMessage aside_three = busy_header("Deleted halfway, number free\r\0"s);
  const StoredMessage aside_five = busy_header("Deleted halfway, number taken\r\0"s);
  put("5.msg", plain_message());
  put(".tavo-new-" + ended + "-1", "a copy cut off");
  put(".tavo-new-" + running + "-1", "a copy being written");
  put(".tavo-new-" + self + "-99", "ours");
  put(".tavo-aside-" + ended + "-3", aside_three);
  put(".tavo-aside-" + ended + "-5", aside_five);
  put(".tavo-aside-" + running + "-7", busy_header());
  put(".tavo-new-x-1", "not of our naming");

  AreaHandle* area = open(AREA_TYPE_MSG, AREA_OPEN_EXISTING);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{3, 5, 6}));
  EXPECT_EQ(bytes_of("3.msg"), aside_three.bytes());
  EXPECT_EQ(bytes_of("5.msg"), plain_message().bytes());
  EXPECT_EQ(bytes_of("6.msg"), aside_five.bytes());
  area->ops.close_area(area);
  std::vector<std::string> kept = {".tavo-aside-" + running + "-7", ".tavo-new-" + ended + "-1",
                                   ".tavo-new-" + running + "-1", ".tavo-new-" + self + "-99", ".tavo-new-x-1"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(other_names(dir.path()), kept);  // opened only for reading: copies stay

  area = open(AREA_TYPE_MSG, AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  area->ops.close_area(area);
  kept.erase(std::find(kept.begin(), kept.end(), ".tavo-new-" + ended + "-1"));
  EXPECT_EQ(other_names(dir.path()), kept);
}

// Every text this store writes ends with exactly one NUL, however the
// pieces given end.
TEST_F(SharingTest, EveryTextEndsWithOneNul) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::string stored;
  } cases[] = {
      {"no NUL", {"Hello\r"}, "Hello\r\0"s},
      {"one NUL", {"Hello\r\0"s}, "Hello\r\0"s},
      {"two NULs", {"Hello\r\0\0"s}, "Hello\r\0"s},
      {"a NUL piece behind a NUL", {"Hello\r\0"s, "\0"s}, "Hello\r\0"s},
      {"a NUL piece behind text", {"Hello\r", "\0"s}, "Hello\r\0"s},
      {"pieces without NUL", {"Hel", "lo\r"}, "Hello\r\0"s},
      {"NULs inside", {"He\0"s, "\0llo\r"s}, "He\0\0llo\r\0"s},
      {"a long run of NULs inside", {"He", std::string(70000, '\0'), "llo"}, "He" + std::string(70000, '\0') + "llo\0"s},
      {"no text", {}, "\0"s},
      {"only NULs", {"\0\0\0"s}, "\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir area_dir;
    AreaHandle* area = open_area(area_dir.path(), AREA_OPEN_EXISTING, AREA_TYPE_MSG);
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 0);
    ASSERT_NE(message, nullptr);
    MessageHeader header;
    ASSERT_EQ(area->ops.write_message(message, 0, &header, nullptr, 0, 0, 0, nullptr), 0);
    for (const std::string& piece : c.pieces) {
      ASSERT_EQ(area->ops.write_message(message, 1, nullptr, piece.data(), static_cast<uint32_t>(piece.size()), 0,
                                        0, nullptr),
                0);
    }
    ASSERT_EQ(area->ops.close_message(message), 0);
    EXPECT_TRUE(read_file(area_dir.file("1.msg")).substr(190) == c.stored);
    area->ops.close_area(area);
  }
}

// INTL, FMPT and TOPT each once: the control information's own line where
// it has one, else the line the header needs.
TEST_F(SharingTest, EachAddressingLineOnce) {
  MessageHeader header;
  header.origin = {3, 300, 30, 4};
  header.destination = {2, 200, 20, 5};
  const struct {
    std::string control;
    std::string lines;
  } cases[] = {
      {"\x01MSGID: x", "\x01INTL 2:200/20 3:300/30\r\x01" "FMPT 4\r\x01TOPT 5\r\x01MSGID: x\r"},
      {"\x01INTL 2:200/20 3:300/30\x01" "FMPT 4\x01MSGID: x",
       "\x01TOPT 5\r\x01INTL 2:200/20 3:300/30\r\x01" "FMPT 4\r\x01MSGID: x\r"},
      {"\x01MSGID: x\x01TOPT 5\x01" "FMPT 4\x01INTL 2:200/20 3:300/30",
       "\x01MSGID: x\r\x01TOPT 5\r\x01" "FMPT 4\r\x01INTL 2:200/20 3:300/30\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    TempDir area_dir;
    AreaHandle* area = open_area(area_dir.path(), AREA_OPEN_EXISTING, AREA_TYPE_MSG);
    ASSERT_EQ(write_new(area, header, c.control, "Text\r"), 1u);
    EXPECT_EQ(read_file(area_dir.file("1.msg")).substr(190), c.lines + "Text\r\0"s);
    area->ops.close_area(area);
  }
}

// A message open for writing is held against a second handle, as that of
// a second run would be: it cannot take the message at the same time.
TEST_F(SharingTest, AMessageOpenForWritingIsHeld) {
  put("1.msg", plain_message());
  AreaHandle* area = open();
  MessageHandle* first = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1), nullptr);
  EXPECT_EQ(last_msg_error, ERR_MESSAGE_CHANGED);
  MessageHandle* reader = area->ops.open_message(area, MSG_OPEN_READ, 1);
  EXPECT_NE(reader, nullptr);  // reading is never held up
  area->ops.close_message(reader);
  area->ops.close_message(first);
  MessageHandle* again = area->ops.open_message(area, MSG_OPEN_READ_WRITE, 1);
  EXPECT_NE(again, nullptr);
  area->ops.close_message(again);
  area->ops.close_area(area);
}

}  // namespace
}  // namespace tavo::test
