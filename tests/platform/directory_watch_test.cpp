#include "platform/directory_watch.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using test::write_file;

// Names created or moved in after the start are reported once each, in the
// order they appeared; what was there before, and deletions, are not.
TEST(DirectoryWatch, ReportsNamesThatAppearAfterItsStart) {
  TempDir dir;
  write_file(dir.file("before.msg"), "");
  DirectoryWatch watch = DirectoryWatch::start(dir.path());
  ASSERT_TRUE(watch.active());
  std::vector<std::string> names;
  EXPECT_TRUE(watch.collect(names));
  EXPECT_TRUE(names.empty());

  write_file(dir.file("1.msg"), "x");
  write_file(dir.file("elsewhere"), "x");
  ASSERT_TRUE(rename_file(dir.file("elsewhere"), dir.file("2.MSG")));
  ASSERT_TRUE(remove_file(dir.file("before.msg")));
  EXPECT_TRUE(watch.collect(names));
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "elsewhere", "2.MSG"}));

  names.clear();
  EXPECT_TRUE(watch.collect(names));
  EXPECT_TRUE(names.empty());
}

// More names than one read takes are all collected.
TEST(DirectoryWatch, CollectsEveryNameOfABurst) {
  TempDir dir;
  DirectoryWatch watch = DirectoryWatch::start(dir.path());
  ASSERT_TRUE(watch.active());
  for (int i = 0; i < 500; ++i) write_file(dir.file(std::to_string(i) + std::string(200, 'n')), "");
  std::vector<std::string> names;
  EXPECT_TRUE(watch.collect(names));
  ASSERT_EQ(names.size(), 500u);
  EXPECT_EQ(names.back(), "499" + std::string(200, 'n'));
}

// A watch that cannot be had is not active, and a moved-from one neither;
// a watch whose directory goes away stops being relied on.
TEST(DirectoryWatch, InactiveWhenItCannotWatch) {
  TempDir dir;
  std::vector<std::string> names;
  DirectoryWatch missing = DirectoryWatch::start(dir.file("missing"));
  EXPECT_FALSE(missing.active());
  EXPECT_FALSE(missing.collect(names));
  write_file(dir.file("plain"), "");
  EXPECT_FALSE(DirectoryWatch::start(dir.file("plain")).active());

  ASSERT_TRUE(make_directory(dir.file("sub")));
  DirectoryWatch watch = DirectoryWatch::start(dir.file("sub"));
  DirectoryWatch moved = std::move(watch);
  EXPECT_FALSE(watch.active());
  ASSERT_TRUE(moved.active());
  ASSERT_EQ(::rmdir(dir.file("sub").c_str()), 0);
  EXPECT_FALSE(moved.collect(names));
  EXPECT_FALSE(moved.active());
}

}  // namespace
}  // namespace tavo
