/*
 * Exercises the path and directory helpers against real files: finding names whatever their letter
 * case, listing, splitting and joining paths, creating, removing and renaming, and comparing file
 * identities. The tests that touch the disk each build their own TempDir and fill it first, so no
 * state passes from one to the next and their order does not matter. Refusals are checked beside
 * successes, since callers have to tell a missing or taken name from a usable one.
 */
#include "platform/filesystem.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using test::write_file;

TEST(Filesystem, ResolveCaseFindsEachMissingComponent) {
  TempDir dir;
  ASSERT_TRUE(make_directory(dir.file("Mail")));
  write_file(dir.file("Mail/AREA.SQD"), "");
  write_file(dir.file("tavo.cfg"), "");

  // A partial match is not enough: mail/none.sqd comes back as mail/none.sqd although Mail exists,
  // because its last component fits nothing. A path ending in a slash resolves too and keeps the
  // slash.
  struct Case {
    std::string asked;
    std::string found;
  } cases[] = {
      {"TAVO.CFG", "tavo.cfg"},
      {"tavo.cfg", "tavo.cfg"},
      {"mail/area.sqd", "Mail/AREA.SQD"},
      {"MAIL/Area.Sqd", "Mail/AREA.SQD"},
      {"mail/none.sqd", "mail/none.sqd"},  // nothing fits: the name as given
      {"mail/", "Mail/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_case(dir.file(c.asked)), dir.file(c.found)) << c.asked;
  }
}

TEST(Filesystem, ResolveCaseOfTheLastComponentInEachSpelling) {
  // The usual spellings are tried one by one, any other is found in the listing.
  TempDir dir;
  // two.sql and TWO.SQL must exist side by side, so this needs a file system that tells case
  // apart. Asked for Two.Sql, which matches neither exactly, the lookup has to settle on the
  // lower-case one. Odd.sQl fits no usual spelling and is reached through the listing.
  for (const char* name : {"lower.sql", "upper.SQL", "BOTH.SQL", "none", "Odd.sQl", "two.sql", "TWO.SQL"}) {
    write_file(dir.file(name), "");
  }
  struct Case {
    std::string asked;
    std::string found;
  } cases[] = {
      {"lower.SQL", "lower.sql"}, {"upper.sql", "upper.SQL"}, {"both.sql", "BOTH.SQL"},
      {"NONE", "none"},           {"odd.sql", "Odd.sQl"},     {"odd.SQL", "Odd.sQl"},
      {"two.sql", "two.sql"},     {"TWO.SQL", "TWO.SQL"},     {"Two.Sql", "two.sql"},
      {"gone.sql", "gone.sql"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_case(dir.file(c.asked)), dir.file(c.found)) << c.asked;
  }
}

TEST(Filesystem, ListDirectoryGivesTypesAndSizes) {
  TempDir dir;
  write_file(dir.file("2.msg"), std::string(190, 'x'));
  // A directory with a message-like name shows that the type comes from the file system and not
  // from the extension.
  ASSERT_TRUE(make_directory(dir.file("5.msg")));
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  // Sorting by name fixes the positions used below, so the test does not depend on the order the
  // system lists entries in.
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  EXPECT_EQ((*entries)[0].name, "2.msg");
  EXPECT_EQ((*entries)[0].type, EntryType::regular);
  EXPECT_EQ((*entries)[0].size, 190u);
  EXPECT_EQ((*entries)[1].type, EntryType::directory);
  // A directory that cannot be read gives no value, which keeps it distinct from an empty one.
  EXPECT_FALSE(list_directory(dir.file("missing")).has_value());
}

TEST(Filesystem, PathParts) {
  EXPECT_EQ(join_path("a", "b"), "a/b");
  EXPECT_EQ(join_path("a/", "b"), "a/b");
  // An empty directory part adds no slash; otherwise a bare name would turn into the absolute path
  // /b. This pairs with directory_part, which gives an empty string for a bare name.
  EXPECT_EQ(join_path("", "b"), "b");
  EXPECT_EQ(directory_part("/etc/squish/squish.cfg"), "/etc/squish/");
  EXPECT_EQ(directory_part("squish.cfg"), "");
  EXPECT_TRUE(equal_nocase("EchoArea", "ECHOAREA"));
  EXPECT_FALSE(equal_nocase("abc", "abcd"));
}

TEST(Filesystem, CreateAndRemove) {
  TempDir dir;
  EXPECT_TRUE(make_directory(dir.file("d")));
  EXPECT_TRUE(make_directory(dir.file("d")));  // already there counts
  write_file(dir.file("f"), "");
  EXPECT_FALSE(make_directory(dir.file("f")));  // a file is in the way
  EXPECT_TRUE(remove_file(dir.file("f")));
  EXPECT_FALSE(remove_file(dir.file("f")));
  EXPECT_EQ(entry_type(dir.file("d")), EntryType::directory);
  EXPECT_EQ(entry_type(dir.file("f")), EntryType::missing);
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

TEST(FilesystemLinks, ListingTellsSymbolicLinksApart) {
  test::TempDir dir;
  test::write_file(dir.file("2.msg"), "x");
  // One link leads to a file and the other to nothing; after the sort they are entries 1 and 2.
  ASSERT_EQ(::symlink(dir.file("2.msg").c_str(), dir.file("3.msg").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("none").c_str(), dir.file("4.msg").c_str()), 0);
  auto entries = list_directory(dir.path());
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_FALSE((*entries)[0].symlink);
  EXPECT_EQ((*entries)[0].type, EntryType::regular);
  EXPECT_TRUE((*entries)[1].symlink);
  EXPECT_EQ((*entries)[1].type, EntryType::regular);  // what the link leads to
  EXPECT_TRUE((*entries)[2].symlink);
  EXPECT_EQ((*entries)[2].type, EntryType::missing);  // a dangling link
}

TEST(FilesystemLinks, RenameNoReplaceKeepsATakenName) {
  test::TempDir dir;
  test::write_file(dir.file("a"), "first");
  test::write_file(dir.file("b"), "second");
  EXPECT_FALSE(rename_no_replace(dir.file("a"), dir.file("b")));
  // errno is looked at straight after the refusal, before the file reads below can change it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test::read_file(dir.file("a")), "first");
  EXPECT_EQ(test::read_file(dir.file("b")), "second");
  EXPECT_TRUE(rename_no_replace(dir.file("a"), dir.file("c")));
  EXPECT_FALSE(path_exists(dir.file("a")));
  EXPECT_EQ(test::read_file(dir.file("c")), "first");
}

TEST(FilesystemLinks, PathIdentityMatchesTheOpenFile) {
  test::TempDir dir;
  test::write_file(dir.file("a"), "12345");
  File file = File::open(dir.file("a"), OpenMode::read);
  auto by_path = path_identity(dir.file("a"));
  auto by_file = file.identity();
  // Both optionals have to hold a value before they are dereferenced.
  ASSERT_TRUE(by_path && by_file);
  EXPECT_EQ(*by_path, *by_file);
  EXPECT_EQ(by_file->size, 5u);
  EXPECT_FALSE(path_identity(dir.file("none")));
}

}  // namespace
}  // namespace tavo
