// The *.MSG store's areas: opening, the directory scan and the names it
// takes, numbering of new messages, deletion, the high-water mark and the
// number lookups.
#include <sys/stat.h>

#include "config/formats.h"
#include "msg_store_fixture.h"
#include "platform/filesystem.h"

namespace tavo::test {
namespace {

using AreaTest = MsgStoreTest;

// The directory read takes every regular file with a message's name, but
// does not measure them (a stat for each message of the area): a file too
// short for a header is listed, and found so when it is read.
TEST_F(AreaTest, ScanTakesTheMessageFilesAndReadsFindTheShortOnes) {
  put("1.msg", plain_message());
  put("3.msg", plain_message());
  put("10.msg", plain_message());
  put("4.msg", std::string(100, 'x'));  // shorter than a header
  // From here on come names that must not be listed: no number, zero, leading zeros, letters after
  // the digits, and wrong endings.
  put("abc.msg", plain_message());
  put("0.msg", plain_message());
  put("007.msg", plain_message());
  put("12abc.msg", plain_message());
  put("13.txt", plain_message());
  put("14.msg.bak", plain_message());
  put("4294967295.msg", plain_message());  // would read as a special number
  // The name is right, but a directory is not a message file.
  ASSERT_TRUE(make_directory(path("5.msg")));
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  // What remains is 1, 3, 4 and 10, sorted as numbers and not as text, which would put 10 before
  // 3.
  EXPECT_EQ(area->message_count, 4u);
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{1, 3, 4, 10}));
  EXPECT_EQ(area->high_number, 10u);
  EXPECT_EQ(area->current_number, 0u);
  // All ones means that the mark has not been looked up yet; an area that has none answers 0 when
  // asked.
  EXPECT_EQ(area->high_water, ALL_ONES);
  EXPECT_EQ(area->store_type, 0);
  EXPECT_EQ(area->header_length, MESSAGE_HEADER_SIZE);
  EXPECT_EQ(area->echo, 0);
  EXPECT_EQ(last_msg_error, ERR_NONE);
  // Opening the short file works, since nothing is read yet. The error appears only at
  // read_message.
  MessageHandle* short_file = area->ops.open_message(area, MSG_OPEN_READ, 4);
  ASSERT_NE(short_file, nullptr);
  MessageHeader header;
  EXPECT_EQ(area->ops.read_message(short_file, &header, 0, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  area->ops.close_message(short_file);
  EXPECT_EQ(area->ops.close_area(area), 0);
}

TEST_F(AreaTest, NumbersAreThirtyTwoBitAndNameCaseIsIgnored) {
  // In 16 bits 70000 would become 4464, so a cut number would show in the list, in the high number
  // and in the number given to the new message.
  put("70000.msg", plain_message());
  StoredMessage upper = plain_message();
  upper.from = "Upper Case";
  put("2.MSG", upper);
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{2, 70000}));
  EXPECT_EQ(area->high_number, 70000u);
  ReadBack back = read_whole(area, 2);
  EXPECT_EQ(back.result, 7);
  EXPECT_EQ(back.header.from_name, "Upper Case");
  EXPECT_EQ(read_whole(area, 70000).result, 7);
  // A new message follows the highest number, not its low 16 bits.
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "x"), 70001u);
  // Deletion has to use the name the file really has, 2.MSG; removing "2.msg" would find nothing
  // where letter case counts.
  EXPECT_EQ(area->ops.kill_message(area, 2), 0);
  EXPECT_FALSE(path_exists(path("2.MSG")));
  area->ops.close_area(area);
}

// Files named in other letter cases: each number is listed once, read
// through its own file; where "N.msg" is there too, that one is the message.
TEST_F(AreaTest, EachNumberOnceWhateverItsFilesAreCalled) {
  StoredMessage upper = plain_message();
  upper.from = "Upper Case";
  StoredMessage lower = plain_message();
  lower.from = "Lower Case";
  for (int n = 1; n <= 300; ++n) put(std::to_string(n) + ".MSG", upper);  // as a DOS system names them
  // Numbers 7 and 8 now have two files each, so 302 files must give 300 messages. For 7 the exact
  // name "7.msg" wins.
  put("7.msg", lower);
  put("8.mSg", lower);
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 300u);
  EXPECT_EQ(read_whole(area, 7).header.from_name, "Lower Case");
  EXPECT_EQ(read_whole(area, 9).header.from_name, "Upper Case");
  EXPECT_EQ(read_whole(area, 300).header.from_name, "Upper Case");
  // Neither of the two files is called "8.msg", so the test asks only that one of them is read
  // properly, not which.
  EXPECT_EQ(read_whole(area, 8).result, 7);
  EXPECT_EQ(area->ops.kill_message(area, 9), 0);
  EXPECT_FALSE(path_exists(path("9.MSG")));
  EXPECT_EQ(area->message_count, 299u);
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "mine"), 301u);
  // Whatever the existing files are called, a new message gets a lower case name.
  EXPECT_TRUE(path_exists(path("301.msg")));
  area->ops.close_area(area);
}

TEST_F(AreaTest, OpeningMissingPathsAndOddPaths) {
  const std::string missing = dir.file("nothing");
  EXPECT_EQ(open_area(missing, AREA_OPEN_EXISTING, AREA_TYPE_MSG), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(area_exists(missing, AREA_TYPE_MSG), 0);

  // Create mode makes the last directory of a path only; missing parents are an error.
  EXPECT_EQ(open_area(dir.file("no/such/parent"), AREA_OPEN_CREATE, AREA_TYPE_MSG), nullptr);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);

  for (uint16_t mode : {AREA_OPEN_CREATE, AREA_OPEN_CREATE_IF_MISSING}) {
    // The mode is part of the name, so each round starts without a directory. The slash added
    // below checks that a trailing one is accepted.
    const std::string made = dir.file("made" + std::to_string(mode));
    AreaHandle* area = open_area(made + "/", mode, AREA_TYPE_MSG);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(is_directory(made));
    EXPECT_EQ(area->message_count, 0u);
    EXPECT_EQ(area->ops.close_area(area), 0);
    EXPECT_EQ(area_exists(made, AREA_TYPE_MSG), 1);
    EXPECT_EQ(last_msg_error, ERR_NONE);
  }

  // A path that exists but is no directory is a bad file, not a missing entry, and create mode
  // does not replace it.
  put("plain-file", "x");
  EXPECT_EQ(open_area(path("plain-file"), AREA_OPEN_CREATE, AREA_TYPE_MSG), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
}

TEST_F(AreaTest, LongPathsAreNotCut) {
  std::string deep = dir.path();
  for (int level = 0; level < 3; ++level) {
    // Three names of 60 characters make the path more than 180 long. The first two levels are made
    // here and the last is left to open_area, so creation also has to cope with the full length.
    deep += "/" + std::string(60, static_cast<char>('a' + level));
    if (level < 2) {
      ASSERT_TRUE(make_directory(deep));
    }
  }
  AreaHandle* area = open_area(deep, AREA_OPEN_CREATE, AREA_TYPE_MSG);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "x"), 1u);
  area->ops.close_area(area);
  EXPECT_TRUE(is_regular_file(deep + "/1.msg"));
}

TEST_F(AreaTest, AnExistingDirectoryIsNeverEmptied) {
  put("1.msg", plain_message());
  AreaHandle* area = open(AREA_TYPE_MSG, AREA_OPEN_CREATE);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->message_count, 1u);
  area->ops.close_area(area);
  // Create mode on a directory that exists just opens it, so the message must be unchanged.
  EXPECT_EQ(bytes_of("1.msg"), plain_message().bytes());
}

TEST_F(AreaTest, UnreadableAndReadOnlyDirectories) {
  // File modes do not bind root, so the failures expected below would not happen.
  if (running_as_root()) {
    GTEST_SKIP() << "running as root, which file modes do not stop: no directory is "
                    "unreadable or read-only to it";
  }
  put("1.msg", plain_message());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0), 0);
  EXPECT_EQ(open(), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  // Mode 0555 lets the directory be listed and its files be read, but no entry be added or
  // removed. The error codes differ: a creation reports ERR_BAD_FILE, a deletion ERR_NO_ENTRY. The
  // mode is put back at the end, so that the directory can be cleaned up.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_CREATE, 0), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  EXPECT_EQ(area->ops.kill_message(area, 1), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{1}));  // a failed deletion changes nothing
  EXPECT_EQ(read_whole(area, 1).result, 7);
  EXPECT_EQ(area->ops.close_area(area), 0);
  ::chmod(dir.path().c_str(), 0755);
}

TEST_F(AreaTest, NextAndPreviousWalkTheGaps) {
  for (const char* name : {"1.msg", "3.msg", "10.msg"}) put(name, plain_message());
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  struct Step {
    uint32_t number;
    uint32_t expected;  // 0: no message
  };
  // The steps run in order on one area, each from where the last one left it. A MSG_NEXT that
  // fails at 10 leaves the position at 10, so MSG_PREVIOUS then gives 3. Asking for 2 by number
  // fails, as an exact number is not moved to a neighbour.
  const Step steps[] = {{MSG_NEXT, 1},     {MSG_NEXT, 3},     {MSG_CURRENT, 3}, {MSG_NEXT, 10},
                        {MSG_NEXT, 0},     {MSG_PREVIOUS, 3}, {MSG_PREVIOUS, 1}, {MSG_PREVIOUS, 0},
                        {2, 0},            {10, 10}};
  for (const Step& step : steps) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, step.number);
    if (step.expected == 0) {
      EXPECT_EQ(message, nullptr) << step.number;
      EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
      continue;
    }
    ASSERT_NE(message, nullptr) << step.number;
    EXPECT_EQ(area->current_number, step.expected);
    EXPECT_EQ(msg_message_data(message).number, step.expected);
    area->ops.close_message(message);
  }
  area->ops.close_area(area);
}

TEST_F(AreaTest, NextAndPreviousStepPastAMessageAnotherProgramDeleted) {
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) put(name, plain_message());
  AreaHandle* area = open();
  ASSERT_NE(area, nullptr);
  ::unlink(path("2.msg").c_str());  // gone since the directory was read
  // Message 2 is still listed but its file is gone. MSG_NEXT from 1 fails, yet moves the position
  // to 2, so the next MSG_NEXT reaches 3. If the position stayed at 1, every further step would
  // try 2 again and the walk would never get past it.
  const struct {
    uint32_t number;
    uint32_t expected;  // 0: no message
    uint32_t current;
  } steps[] = {{MSG_NEXT, 1, 1}, {MSG_NEXT, 0, 2}, {MSG_NEXT, 3, 3},
               {MSG_PREVIOUS, 0, 2}, {MSG_PREVIOUS, 1, 1}};
  for (const auto& step : steps) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, step.number);
    // Checked before the result, because the position moves on a failed step too.
    EXPECT_EQ(area->current_number, step.current) << step.number;
    if (step.expected == 0) {
      EXPECT_EQ(message, nullptr);
      EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
      continue;
    }
    ASSERT_NE(message, nullptr) << step.number;
    EXPECT_EQ(msg_message_data(message).number, step.expected);
    area->ops.close_message(message);
  }
  area->ops.close_area(area);
}

// In a plain area the first message is 1. In an empty echo area it is 2, because number 1 is kept
// free.
TEST_F(AreaTest, NewMessageNumbers) {
  AreaHandle* area = open();
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "a"), 1u);
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "b"), 2u);
  area->ops.close_area(area);

  TempDir echo_dir;
  area = open_area(echo_dir.path(), AREA_OPEN_EXISTING, AREA_TYPE_MSG | AREA_TYPE_ECHO);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->echo, 1);
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "a"), 2u);  // 1 keeps the high-water mark
  EXPECT_EQ(area->high_number, 2u);
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "b"), 3u);
  area->ops.close_area(area);
}

TEST_F(AreaTest, ANewMessageNeverTakesAFileAnotherProgramAdded) {
  for (int n = 1; n <= 10; ++n) put(std::to_string(n) + ".msg", plain_message());
  put("11.MSG", "short");  // too short for a message, there before the listing
  AreaHandle* area = open(AREA_TYPE_MSG, AREA_OPEN_CREATE_IF_MISSING);
  ASSERT_NE(area, nullptr);
  // The short 11.MSG counts for the numbering although it holds no message, so 12 would be the
  // next number.
  ASSERT_EQ(area->high_number, 11u);
  put("12.msg", plain_message());  // a tosser adds a message
  // 12 was taken after the listing, so the creation has to notice the file and move on to 13
  // instead of writing over it.
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "mine"), 13u);
  // The message added by the other program is now counted too: 1 to 12 plus the new 13.
  EXPECT_EQ(area->message_count, 13u);
  EXPECT_EQ(bytes_of("12.msg"), plain_message().bytes());
  EXPECT_EQ(bytes_of("11.MSG"), "short");
  // Files too short for a message added since, one in upper case, are not overwritten either.
  put("14.msg", "short");
  put("15.MSG", "short");
  // 14 and 15 are both taken, the second under an upper case name, so the first free number is 16.
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "mine"), 16u);
  EXPECT_EQ(bytes_of("14.msg"), "short");
  EXPECT_EQ(bytes_of("15.MSG"), "short");
  // Nor is one whose name mixes the letter cases, nor one moved in.
  put("17.Msg", plain_message());
  put("incoming.tmp", plain_message());
  // A rename brings the file in under its final name in one step, without it being created there.
  ASSERT_TRUE(rename_file(path("incoming.tmp"), path("18.mSG")));
  EXPECT_EQ(write_new(area, MessageHeader{}, "", "mine"), 19u);
  // No lower case twin may appear either: two files would then share one number.
  EXPECT_FALSE(path_exists(path("17.msg")));
  EXPECT_FALSE(path_exists(path("18.msg")));
  EXPECT_EQ(bytes_of("17.Msg"), plain_message().bytes());
  EXPECT_EQ(bytes_of("18.mSG"), plain_message().bytes());
  area->ops.close_area(area);
}

TEST_F(AreaTest, CreatingANumberReplacesItsFileWhateverTheLetterCase) {
  put("3.mSg", plain_message());
  AreaHandle* area = open();
  put("4.MsG", "short");  // added since the directory was read
  // 3 is known from the listing while 4 is not, so the second round must find the file on disk by
  // itself.
  for (uint32_t number : {3u, 4u}) {
    MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, number);
    ASSERT_NE(message, nullptr);
    area->ops.close_message(message);
  }
  EXPECT_FALSE(path_exists(path("3.msg")));
  EXPECT_FALSE(path_exists(path("4.msg")));
  // The existing file is emptied and keeps its name. It stays empty because the message is closed
  // without a write.
  EXPECT_EQ(bytes_of("3.mSg"), "");
  EXPECT_EQ(bytes_of("4.MsG"), "");
  area->ops.close_area(area);
}

TEST_F(AreaTest, CreateWithANumberReplacesOrInserts) {
  put("3.msg", plain_message());
  put("7.msg", plain_message());
  AreaHandle* area = open();
  // Number 5 lies in a gap: the message is inserted in order, and the highest number stays 7.
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_CREATE, 5);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(area->current_number, 5u);
  area->ops.close_message(message);
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{3, 5, 7}));
  EXPECT_EQ(area->high_number, 7u);
  message = area->ops.open_message(area, MSG_OPEN_CREATE, 3);
  ASSERT_NE(message, nullptr);
  area->ops.close_message(message);
  EXPECT_EQ(bytes_of("3.msg"), "");  // replaced: the old content is dropped
  EXPECT_EQ(numbers(area), (std::vector<uint32_t>{3, 5, 7}));
  // A directory holds the name 9.msg, so no file can be made there and the creation fails.
  ASSERT_TRUE(make_directory(path("9.msg")));
  EXPECT_EQ(area->ops.open_message(area, MSG_OPEN_CREATE, 9), nullptr);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  area->ops.close_area(area);
}

// Builds message 1 as the store itself keeps it: the name in both name fields marks it as the
// store's own, and the mark is in reply_to.
StoredMessage high_water_message(uint16_t mark) {
  StoredMessage message;
  message.from = HIGH_WATER_NAME;
  message.to = HIGH_WATER_NAME;
  message.subject = "High wadda' mark";
  message.reply_to = mark;
  message.attribute = 0x10D;
  // The length of 8 is given so that the closing NUL is included; without it the string would end
  // after the CR.
  message.body = std::string("NOECHO\r\0", 8);
  return message;
}

TEST_F(AreaTest, KillAdjustsTheHighWaterMark) {
  put("1.msg", high_water_message(10));
  for (int n = 2; n <= 10; ++n) put(std::to_string(n) + ".msg", plain_message());
  AreaHandle* area = open(AREA_TYPE_MSG | AREA_TYPE_ECHO);
  EXPECT_EQ(area->ops.get_high_water(area), 10u);
  EXPECT_EQ(area->ops.kill_message(area, 3), 0);
  EXPECT_FALSE(path_exists(path("3.msg")));
  EXPECT_EQ(area->message_count, 9u);
  // The mark was 10 and the deleted message 3 lay below it, so the mark falls back to 2, the
  // message before the deleted one. Leaving it at 10 would count a message that no longer exists.
  EXPECT_EQ(area->ops.get_high_water(area), 2u);
  EXPECT_EQ(area->ops.kill_message(area, 3), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(area->ops.kill_message(area, 10), 0);  // above the mark: the mark stays
  EXPECT_EQ(area->ops.get_high_water(area), 2u);
  EXPECT_EQ(area->high_number, 9u);
  EXPECT_EQ(area->ops.close_area(area), 0);

  // Opened anew, so that the mark has to come from the file and not from memory.
  area = open();
  EXPECT_EQ(area->ops.get_high_water(area), 2u);  // written back into message 1
  ReadBack back = read_whole(area, 1);
  EXPECT_EQ(back.header.from_name, HIGH_WATER_NAME);
  EXPECT_EQ(back.header.attributes, 0x10Du);
  area->ops.close_area(area);
}

TEST_F(AreaTest, TheHighWaterMessageAsWritten) {
  AreaHandle* area = open(AREA_TYPE_MSG | AREA_TYPE_ECHO);
  EXPECT_EQ(area->ops.get_high_water(area), 0u);  // no message 1
  // The mark is written to 1.msg, which does not exist yet. The file is looked at only after
  // close_area, which writes the mark out.
  EXPECT_EQ(area->ops.set_high_water(area, 5), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
  const std::string bytes = bytes_of("1.msg");
  ASSERT_GT(bytes.size(), 190u);
  // The name fields are 36 bytes each: 18 characters of name and 18 NULs, with nothing left over
  // behind the name.
  EXPECT_EQ(bytes.substr(0, 36), HIGH_WATER_NAME + std::string(18, '\0'));
  EXPECT_EQ(bytes.substr(36, 36), HIGH_WATER_NAME + std::string(18, '\0'));
  EXPECT_EQ(bytes.substr(72, 17), std::string("High wadda' mark\0", 17));
  // The words are stored low byte first: 05 00 is the mark 5, and 0D 01 is the attribute 0x10D.
  EXPECT_EQ(bytes.substr(184, 6), std::string("\x05\x00\x0D\x01\x00\x00", 6));  // replyTo, Attribute, nextReply
  EXPECT_EQ(bytes.substr(164, 12), std::string(12, '\0'));                       // no points, nets, nodes
  const std::string text = bytes.substr(190);
  const std::string opening =
      "NOECHO\r\rPlease ignore.  This message is only used by the SquishMail system to store\r"
      "the high water mark for each conference area." + std::string(27, '\r') + "(";
  // Only the fixed opening and the end are compared; what stands between the parentheses is left
  // open.
  EXPECT_EQ(text.substr(0, opening.size()), opening);
  EXPECT_EQ(text.substr(text.size() - 5), std::string(")\r\r\r\0", 5));
  // There is exactly one NUL, at the very end, so a program that stops at the first one still
  // reads the whole text.
  EXPECT_EQ(text.find('\0'), text.size() - 1);
}

TEST_F(AreaTest, AForeignMessageOneIsNeitherAMarkNorOverwritten) {
  StoredMessage foreign = high_water_message(44);
  // Only the sender's name differs from a real mark message, so this alone must be enough to make
  // it foreign.
  foreign.from = "OtherTosser HWM";
  put("1.msg", foreign);
  AreaHandle* area = open(AREA_TYPE_MSG | AREA_TYPE_ECHO);
  EXPECT_EQ(area->ops.get_high_water(area), 0u);
  // Setting the mark reports success even though it cannot be stored. What matters is that closing
  // leaves the other program's message as it was.
  EXPECT_EQ(area->ops.set_high_water(area, 7), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(bytes_of("1.msg"), foreign.bytes());
}

TEST_F(AreaTest, GettingTheMarkLeavesTheCurrentMessage) {
  put("1.msg", high_water_message(2));
  put("2.msg", plain_message());
  put("3.msg", plain_message());
  AreaHandle* area = open();
  // Opening and closing 2 makes it the current message. Getting the mark has to read message 1,
  // which must not show in current_number, or a walk through the area would jump.
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 2);
  area->ops.close_message(message);
  EXPECT_EQ(area->ops.get_high_water(area), 2u);
  EXPECT_EQ(area->current_number, 2u);
  area->ops.close_area(area);
}

TEST_F(AreaTest, CloseWithOpenMessagesWritesTheMarkAndStaysOpen) {
  put("1.msg", high_water_message(9));
  put("2.msg", plain_message());
  AreaHandle* area = open();
  MessageHandle* message = area->ops.open_message(area, MSG_OPEN_READ, 2);
  ASSERT_NE(message, nullptr);
  area->ops.set_high_water(area, 2);
  // The close fails because a message is open, but only after it has written the mark. The handle
  // stays valid, so the caller can close the message and try again.
  EXPECT_EQ(area->ops.close_area(area), -1);
  EXPECT_EQ(last_msg_error, ERR_MESSAGES_OPEN);
  EXPECT_EQ(area->id, AREA_HANDLE_ID);
  // Byte 184 is the low byte of reply_to, where the mark is kept; it was 9 before.
  EXPECT_EQ(bytes_of("1.msg")[184], 2);  // the mark is already written
  EXPECT_EQ(read_whole(area, 2).result, 7);  // the area is still usable
  EXPECT_EQ(area->ops.close_message(message), 0);
  EXPECT_EQ(area->ops.close_area(area), 0);
}

TEST_F(AreaTest, UidLookups) {
  for (const char* name : {"2.msg", "5.msg", "9.msg", "70000.msg"}) put(name, plain_message());
  AreaHandle* area = open();
  struct Case {
    uint32_t uid;
    uint16_t how;
    uint32_t expected;
  };
  // With 2, 5, 9 and 70000 present, 6 gives 9 going forward and 5 going back. The last case is
  // 4464, the low 16 bits of 70000, which must not match it.
  const Case cases[] = {
      {5, UID_EXACT, 5},     {6, UID_EXACT, 0},    {6, UID_NEXT, 9},       {1, UID_NEXT, 2},
      {70001, UID_NEXT, 0},  {6, UID_PREVIOUS, 5}, {1, UID_PREVIOUS, 0},   {80000, UID_PREVIOUS, 70000},
      {70000, UID_EXACT, 70000}, {70000 & 0xFFFF, UID_EXACT, 0},  // whole numbers are compared
  };
  for (const Case& c : cases) {
    EXPECT_EQ(area->ops.uid_to_number(area, c.uid, c.how), c.expected) << c.uid << " " << c.how;
    // A lookup that succeeds also sets the error back to ERR_NONE, so a code from the case before
    // does not linger.
    EXPECT_EQ(last_msg_error, c.expected == 0 ? ERR_NO_ENTRY : ERR_NONE);
  }
  EXPECT_EQ(area->ops.number_to_uid(area, 9), 9u);
  area->ops.close_area(area);
}

TEST_F(AreaTest, LockReadsTheDirectoryAgain) {
  put("1.msg", plain_message());
  AreaHandle* area = open();
  put("2.msg", plain_message());
  // The count stays as the directory was when opened; it is lock_area that picks up the new file.
  EXPECT_EQ(area->message_count, 1u);
  EXPECT_EQ(area->ops.lock_area(area), 0);
  EXPECT_EQ(area->message_count, 2u);
  EXPECT_EQ(area->high_number, 2u);
  // Locking only refreshes the list here: the area is not marked as locked afterwards, and
  // unlock_area still succeeds.
  EXPECT_EQ(area->locked, 0);
  EXPECT_EQ(area->ops.unlock_area(area), 0);
  area->ops.close_area(area);
}

}  // namespace
}  // namespace tavo::test
