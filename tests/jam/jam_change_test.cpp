// Marking and deleting stored JAM messages: only the fields that say so
// change, under the lock, and only while the message is still the one
// read; another program's lock is waited for and not overrun.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "jam/jam_fixture.h"
#include "jam/jam_records.h"
#include "jam/jam_state.h"
#include "jam/jam_store.h"
#include "platform/coding.h"
#include "platform/file.h"
#include "support/jam_check.h"

namespace tavo {
namespace {

using namespace jam_test;

// Checks what marking, deleting and adding do to the raw files of a base that other programs may
// touch at the same time. The fixture writes three messages, and the tests act through the
// operations table of the opened area, then compare file bytes or single fields at fixed offsets.
// Helpers patch the files directly, as another program would between an open and a change, and a
// forked child holds the byte lock. A snapshot has to be taken after such interference and before
// the change under test, because it defines what must stay as it was.
class JamChange : public ::testing::Test {
 protected:
  void SetUp() override {
    init_message_base(MsgBaseParams{0, 2, 0});
    RawJam raw;
    // A known start lets the tests count changes: one mark takes the counter to 8, two deletes
    // take it to 9.
    raw.mod_counter = 7;
    raw.messages = {raw_message("Joe", "Sysop", "one"), raw_message("Ann", "Sysop", "two"),
                    raw_message("Bob", "All", "three")};
    raw.messages[1].msgid_crc = 0x12345678;
    raw.write(base);
  }
  MessageHandle* open_number(AreaHandle* area, uint32_t number) {
    return area->ops.open_message(area, MSG_OPEN_READ_WRITE, number);
  }
  TempDir dir;
  // Initialised from dir, and members are built in the order they are declared, so dir has to stay
  // above it.
  std::string base = dir.path() + "/area";
};

void patch(const std::string& path, size_t offset, uint32_t value) {
  std::string bytes = file_bytes(path);
  // A failed ASSERT returns from this helper only: the file stays unpatched and the calling test
  // goes on with the failure recorded.
  ASSERT_LE(offset + 4, bytes.size());
  put_u32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, value);
  test::write_file(path, bytes);
}

// The header offset of message `number` by the index.
uint32_t header_of(const std::string& base, uint32_t number) {
  // Index records are 8 bytes, numbered from 1, with the header offset in the second half: message
  // 2 gives (2 - 1) * 8 + 4 = 12.
  return u32_at(file_bytes(base + ".jdx"), (number - 1) * 8 + 4);
}

// Bytes of `after` that differ from `before`, as offsets.
std::vector<size_t> changed_bytes(const std::string& before, const std::string& after) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    // A byte present in only one of the two strings counts as changed, so a file that grew or
    // shrank is noticed too.
    if (i >= before.size() || i >= after.size() || before[i] != after[i]) offsets.push_back(i);
  }
  return offsets;
}

TEST_F(JamChange, MarkingWritesTheAttributeAndDateReceivedOnly) {
  const std::string headers = file_bytes(base + ".jhr"), texts = file_bytes(base + ".jdt"),
                    index = file_bytes(base + ".jdx");
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = open_number(area, 2);
  ASSERT_NE(message, nullptr);
  MessageHeader header;
  ASSERT_EQ(area->ops.read_message(message, &header, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(header.attributes, ATTR_SENT);
  ASSERT_EQ(area->ops.write_attributes(message, header.attributes | ATTR_RECEIVED | ATTR_SCANNED), 0);
  area->ops.close_message(message);
  EXPECT_TRUE(read_back(area, 2).header.attributes & ATTR_RECEIVED);
  EXPECT_EQ(area->ops.close_area(area), 0);

  const std::string after = file_bytes(base + ".jhr");
  const uint32_t at = header_of(base, 2);
  std::vector<size_t> expected;
  for (size_t i = 8; i < 12; ++i) expected.push_back(i);  // ModCounter
  const std::vector<size_t> changed = changed_bytes(headers, after);
  for (size_t offset : changed) {
    // Three four-byte fields may differ: the counter in the fixed header, and the date received
    // (+40) and attribute (+52) of message 2.
    const bool allowed = (offset >= 8 && offset < 12) || (offset >= at + 40 && offset < at + 44) ||
                         (offset >= at + 52 && offset < at + 56);
    EXPECT_TRUE(allowed) << "byte " << offset << " changed";
  }
  EXPECT_EQ(u32_at(after, 8), 8u);
  // The exact comparison also shows that ATTR_SCANNED, passed in above, leaves no bit in the
  // stored attribute.
  EXPECT_EQ(u32_at(after, at + 52), 0x01000010u | jam_attr::READ);  // TYPEECHO and SENT kept
  EXPECT_NE(u32_at(after, at + 40), 0u);
  EXPECT_EQ(file_bytes(base + ".jdt"), texts);
  EXPECT_EQ(file_bytes(base + ".jdx"), index);
}

TEST_F(JamChange, DeletingMarksTheHeaderAndEmptiesTheIndexRecord) {
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = open_number(area, 2);
  ASSERT_NE(message, nullptr);
  // The kill uses up the handle, so no close_message follows it.
  ASSERT_EQ(area->ops.kill_open_message(message), 0);
  EXPECT_FALSE(read_back(area, 2).opened);
  EXPECT_EQ(area->ops.uid_to_number(area, 1, UID_NEXT), 1u);
  // Message 2 is gone but the others keep their numbers, so looking for 2 or the next one after it
  // gives 3.
  EXPECT_EQ(area->ops.uid_to_number(area, 2, UID_NEXT), 3u);
  ASSERT_EQ(area->ops.kill_message(area, 3), 0);
  EXPECT_EQ(area->ops.kill_message(area, 3), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(area->ops.close_area(area), 0);
  const std::string headers = file_bytes(base + ".jhr"), index = file_bytes(base + ".jdx");
  // Record 2 starts at byte 8, and both of its halves become all ones. Record 1 at byte 0 must
  // not.
  EXPECT_EQ(u32_at(index, 8), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(index, 12), 0xFFFFFFFFu);
  EXPECT_NE(u32_at(index, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(u32_at(headers, u32_at(file_bytes(base + ".jdx"), 4) + 52) < jam_attr::DELETED);
  EXPECT_EQ(u32_at(headers, 12), 1u);  // ActiveMsgs
  // 7 plus one for each of the two deletes that succeeded; the refused second delete of message 3
  // adds nothing.
  EXPECT_EQ(u32_at(headers, 8), 9u);   // ModCounter
  EXPECT_EQ(check_jam_base(base), "");
  JamScanOutcome outcome;
  // Messages 1 and 2 were both addressed to Sysop, so finding 1 alone shows that the scan passes
  // over the deleted one.
  ASSERT_EQ(jam_scan_personal(base, {"Sysop"}, false, "", outcome), 0);
  EXPECT_EQ(outcome.found, (std::vector<uint32_t>{1}));
}

// What another program may do between the read and the mark or delete.
struct Meddling {
  const char* name;
  std::function<void(const std::string& base)> change;
};

const std::vector<Meddling>& meddlings() {
  static const std::vector<Meddling> cases = {
      {"the record points at another header",
       [](const std::string& b) { patch(b + ".jdx", 8 + 4, header_of(b, 3)); }},
      {"the record was emptied",
       [](const std::string& b) {
         patch(b + ".jdx", 8, 0xFFFFFFFF);
         patch(b + ".jdx", 12, 0xFFFFFFFF);
       }},
      {"the header was marked deleted",
       [](const std::string& b) { patch(b + ".jhr", header_of(b, 2) + 52, 0x80000000u | 0x01000010u); }},
      {"another MSGID", [](const std::string& b) { patch(b + ".jhr", header_of(b, 2) + 16, 0x87654321); }},
      {"another date", [](const std::string& b) { patch(b + ".jhr", header_of(b, 2) + 36, 12345); }},
      {"another sender",
       [](const std::string& b) {
         std::string bytes = file_bytes(b + ".jhr");
         // Message 1 is from Joe to Sysop, so the first "Ann" is the sender of message 2.
         // Replacing one byte keeps every length and offset valid, leaving the name as the only
         // difference.
         const size_t at = bytes.find("Ann");
         bytes[at] = 'X';
         test::write_file(b + ".jhr", bytes);
       }},
      {"the index was cut short",
       [](const std::string& b) { test::write_file(b + ".jdx", file_bytes(b + ".jdx").substr(0, 8)); }},
  };
  return cases;
}

TEST_F(JamChange, NothingIsWrittenIntoAMessageThatIsNoLongerTheOneRead) {
  for (const Meddling& meddling : meddlings()) {
    for (bool kill : {false, true}) {
      // Writes the sound base again over the one the previous round meddled with; gtest itself
      // calls SetUp just once per test.
      SetUp();
      AreaHandle* area = open_jam(base);
      ASSERT_NE(area, nullptr);
      MessageHandle* message = open_number(area, 2);
      ASSERT_NE(message, nullptr);
      meddling.change(base);
      const std::string headers = file_bytes(base + ".jhr"), index = file_bytes(base + ".jdx");
      // Cleared so that an error left by an earlier round cannot satisfy the check below.
      last_msg_error = ERR_NONE;
      const int16_t result = kill ? area->ops.kill_open_message(message)
                                  : area->ops.write_attributes(message, ATTR_SENT | ATTR_RECEIVED);
      EXPECT_EQ(result, -1) << meddling.name << (kill ? ", delete" : ", mark");
      EXPECT_EQ(last_msg_error, ERR_MESSAGE_CHANGED) << meddling.name;
      // Even a refused kill uses up the handle, while a refused mark leaves it open for the caller
      // to close.
      if (!kill) area->ops.close_message(message);
      EXPECT_EQ(file_bytes(base + ".jhr"), headers) << meddling.name;
      EXPECT_EQ(file_bytes(base + ".jdx"), index) << meddling.name;
      EXPECT_EQ(area->ops.close_area(area), 0);
    }
  }
}

// ---- Another process holds the lock ----

int wait_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit codes and signals are kept apart by the 100: a child ended by SIGKILL (9) gives 109.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A child that takes the byte lock of the base the way a tosser does (a
// classic fcntl lock on byte 0 of the .jhr), holds it for `hold_ms`, and
// says through the pipe once it has it.
pid_t lock_in_child(const std::string& base, int hold_ms, int ready[2]) {
  // Classic fcntl locks belong to a process and never conflict within it, so the holder has to be
  // a separate process.
  const pid_t pid = fork();
  if (pid == 0) {
    File file = File::open(base + ".jhr", OpenMode::read_write);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_len = 1;
    if (!file.is_open() || fcntl(file.fd(), F_SETLK, &request) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    // Ending the process releases the lock. _exit skips the destructors and exit handlers copied
    // from the parent, which would otherwise act on the parent's test directory.
    _exit(0);
  }
  char c;
  // Blocks until the child has the lock; without this the parent could make its change first.
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  return pid;
}

TEST_F(JamChange, ChangesWaitForAnotherProgramsLockAndFailWhenItIsKept) {
  const int saved = jam_lock_wait_ms;
  jam_lock_wait_ms = 300;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* message = open_number(area, 1);
  ASSERT_NE(message, nullptr);

  // Held longer than the wait: every change fails, nothing is written.
  pid_t pid = lock_in_child(base, 2000, ready);
  const std::string headers = file_bytes(base + ".jhr"), index = file_bytes(base + ".jdx");
  // The refused mark leaves the handle usable: the same one succeeds further down. Four refusals
  // of 300 ms each take about 1200 ms, which fits inside the 2000 ms hold.
  EXPECT_EQ(area->ops.write_attributes(message, ATTR_RECEIVED), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(add_message(area, make_header("Me", "You", "new"), "", "text\r"), -1);
  EXPECT_EQ(last_msg_error, ERR_NO_ENTRY);
  EXPECT_EQ(area->ops.kill_message(area, 3), -1);
  EXPECT_EQ(area->ops.lock_area(area), -1);
  EXPECT_EQ(file_bytes(base + ".jhr"), headers);
  EXPECT_EQ(file_bytes(base + ".jdx"), index);
  kill(pid, SIGKILL);
  // Reaping the child makes sure its lock is gone before the next child asks for it without
  // waiting.
  wait_child(pid);

  // Held shorter than the wait: the change waits and is made.
  pid = lock_in_child(base, 100, ready);
  EXPECT_EQ(area->ops.write_attributes(message, ATTR_RECEIVED), 0);
  EXPECT_EQ(add_message(area, make_header("Me", "You", "new"), "", "text\r"), 0);
  EXPECT_EQ(wait_child(pid), 0);
  area->ops.close_message(message);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_jam_base(base), "");
  // The wait is a global shared with the other tests in the process, so it is put back.
  jam_lock_wait_ms = saved;
  close(ready[0]);
  close(ready[1]);
}

// A packer puts new files in place of the open ones: the lock and the
// write go to the files the names lead to now.
TEST_F(JamChange, FilesPutInPlaceOfTheOpenOnesAreTheOnesWritten) {
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* opened = open_number(area, 3);
  ASSERT_NE(opened, nullptr);
  RawJam packed;
  // Four messages instead of three, so that the message count tells the new files from the old.
  for (const char* subject : {"p1", "p2", "p3", "p4"}) packed.messages.push_back(raw_message("Ann", "Sysop", subject));
  packed.write(dir.path() + "/packed");
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    // rename moves the name to the new file, while descriptors already open still lead to the old
    // one.
    ASSERT_EQ(rename((dir.path() + "/packed" + extension).c_str(), (base + extension).c_str()), 0);
  }
  // Opening a message follows the names; a message read from the old
  // files gives no text from the new ones.
  EXPECT_EQ(read_back(area, 1).text, "text of p1\r");
  EXPECT_EQ(read_back(area, 3).text, "text of p3\r");
  char text[20];
  EXPECT_EQ(area->ops.read_message(opened, nullptr, 0, sizeof text, text, 0, nullptr), -1);
  EXPECT_EQ(last_msg_error, ERR_BAD_FILE);
  area->ops.close_message(opened);
  ASSERT_EQ(add_message(area, make_header("Me", "You", "after the pack"), "", "text\r"), 0);
  // Four packed messages and the new one; an addition to the replaced files would have given 4.
  EXPECT_EQ(area->high_number, 5u);
  EXPECT_EQ(area->ops.close_area(area), 0);
  EXPECT_EQ(check_jam_base(base), "");
  area = open_jam(base);
  EXPECT_EQ(read_back(area, 5).header.subject, "after the pack");
  area->ops.close_area(area);
}

}  // namespace
}  // namespace tavo
