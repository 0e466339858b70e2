#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/coding.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(Coding, LittleEndianRoundTrip) {
  uint8_t buffer[4];
  put_u16(buffer, 0x1234);
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(buffer[1], 0x12);
  EXPECT_EQ(get_u16(buffer), 0x1234);
  put_u32(buffer, 0xA1B2C3D4u);
  EXPECT_EQ(buffer[0], 0xD4);
  EXPECT_EQ(buffer[3], 0xA1);
  EXPECT_EQ(get_u32(buffer), 0xA1B2C3D4u);
}

TEST(Coding, TextFieldsStopAtNulAndNeverOverrun) {
  uint8_t field[6] = {'a', 'b', 0, 'x', 'y', 'z'};
  EXPECT_EQ(get_text(field, 6), "ab");
  uint8_t full[3] = {'a', 'b', 'c'};  // no NUL: the field's width ends it
  EXPECT_EQ(get_text(full, 3), "abc");
  put_text(field, 6, "longer than the field");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 6), std::string("longe\0", 6));
  put_text(field, 6, "ab");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 6), std::string("ab\0\0\0\0", 6));
}

TEST(File, OpenModes) {
  TempDir dir;
  std::string path = dir.file("a");
  EXPECT_FALSE(File::open(path, OpenMode::read).is_open());
  {
    File file = File::open(path, OpenMode::create_new);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.write("hello", 5), 5);
  }
  EXPECT_FALSE(File::open(path, OpenMode::create_new).is_open());
  {
    File file = File::open(path, OpenMode::append);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.write(" world", 6), 6);
  }
  EXPECT_EQ(read_file(path), "hello world");
  {
    File file = File::open(path, OpenMode::create);  // never truncates
    EXPECT_EQ(file.size(), 11);
  }
  File::open(path, OpenMode::create_truncate);
  EXPECT_EQ(read_file(path), "");
}

TEST(File, PositionalIoAndShortReads) {
  TempDir dir;
  std::string path = dir.file("b");
  write_file(path, "0123456789");
  File file = File::open(path, OpenMode::read_write);
  char buffer[8] = {};
  EXPECT_EQ(file.read_at(6, buffer, 8), 4);  // short only at the end of the file
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.read_once_at(3, buffer, 8), 7);  // one call: short where the file ends
  EXPECT_EQ(std::string(buffer, 7), "3456789");
  EXPECT_EQ(file.read_once_at(10, buffer, 8), 0);
  EXPECT_EQ(file.write_at(12, "AB", 2), 2);  // writes past the end extend the file
  EXPECT_EQ(file.size(), 14);
  EXPECT_EQ(file.seek(2), 2);
  EXPECT_EQ(file.read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(file.tell(), 5);
  EXPECT_TRUE(file.truncate(4));
  EXPECT_EQ(file.size(), 4);
  EXPECT_TRUE(file.flush_to_disk());
}

TEST(File, ByteLockExcludesAnotherProcessAndSurvivesOtherCloses) {
  TempDir dir;
  std::string path = dir.file("base.sqd");
  write_file(path, "x");
  File holder = File::open(path, OpenMode::read_write);
  ASSERT_TRUE(holder.try_lock(0, 1));
  // Closing another descriptor of the same file must not drop the lock,
  // which a classic fcntl lock would.
  File::open(path, OpenMode::read).close();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    File other = File::open(path, OpenMode::read_write);
    bool got = other.try_lock(0, 1);
    _exit(got ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process took a held lock";

  // A second open file description in this process is refused too.
  File second = File::open(path, OpenMode::read_write);
  EXPECT_FALSE(second.try_lock(0, 1));
  ASSERT_TRUE(holder.unlock(0, 1));
  EXPECT_TRUE(second.try_lock(0, 1));
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

TEST(FileOptions, OpeningANamedPipeNeverWaits) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  // Without a writer a plain open for reading would wait for one, and an
  // open for writing for a reader; neither waits.
  File read_end = File::open(dir.file("pipe"), OpenMode::read);
  EXPECT_TRUE(read_end.is_open());
  File regular_only = File::open(dir.file("pipe"), OpenMode::read, OPEN_REGULAR_ONLY);
  EXPECT_FALSE(regular_only.is_open());
  EXPECT_EQ(regular_only.error(), EINVAL);
  read_end.close();
  File write_end = File::open(dir.file("pipe"), OpenMode::append);
  EXPECT_FALSE(write_end.is_open());
  EXPECT_EQ(write_end.error(), ENXIO);
}

TEST(FileOptions, RegularOnlyNamesADirectoryAsOne) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  File file = File::open(dir.file("sub"), OpenMode::read, OPEN_REGULAR_ONLY);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.error(), EISDIR);
}

// The identity an open measured stands for the file while it is open; a
// closed file has none, and a file opened without the measure is asked.
TEST(FileOptions, KnownIdentityComesFromTheOpenWhileTheFileIsOpen) {
  test::TempDir dir;
  test::write_file(dir.file("a"), "abc");
  File measured = File::open(dir.file("a"), OpenMode::read_write, OPEN_REGULAR_ONLY);
  ASSERT_TRUE(measured.is_open());
  const std::optional<FileIdentity> now = measured.identity();
  ASSERT_TRUE(now && measured.known_identity());
  EXPECT_EQ(*measured.known_identity(), *now);
  ASSERT_EQ(measured.write_at(3, "de", 2), 2);
  EXPECT_EQ(measured.known_identity()->inode, now->inode);  // the length is the open's
  EXPECT_EQ(measured.known_identity()->size, 3u);
  measured.close();
  EXPECT_FALSE(measured.known_identity());
  EXPECT_FALSE(measured.identity_at_open());

  File plain = File::open(dir.file("a"), OpenMode::read);
  ASSERT_TRUE(plain.known_identity());
  EXPECT_EQ(plain.known_identity()->size, 5u);
  EXPECT_EQ(plain.known_identity()->inode, now->inode);
}

TEST(FileOptions, NoFollowRefusesASymbolicLink) {
  test::TempDir dir;
  test::write_file(dir.file("target"), "outside");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  File followed = File::open(dir.file("link"), OpenMode::read);
  EXPECT_TRUE(followed.is_open());
  File refused = File::open(dir.file("link"), OpenMode::read_write, OPEN_NO_FOLLOW);
  EXPECT_FALSE(refused.is_open());
  EXPECT_EQ(refused.error(), ELOOP);
  // An exclusive create never makes a file through a dangling link.
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("dangling").c_str()), 0);
  File created = File::open(dir.file("dangling"), OpenMode::create_new);
  EXPECT_FALSE(created.is_open());
  EXPECT_EQ(created.error(), EEXIST);
  EXPECT_FALSE(File::open(dir.file("elsewhere"), OpenMode::read).is_open());
}

}  // namespace
}  // namespace tavo
