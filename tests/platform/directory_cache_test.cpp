// The run's cache of directory listings: lookups with the letter case
// ignored, one read of a directory for all of them, the changes the
// program makes itself, what another program does meanwhile, fresh reads,
// and the bound on the memory the listings take.
#include "platform/directory_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;
using test::write_file;

using Entries = std::vector<std::pair<std::string, ListedType>>;

// Collects the matches in the order the listing reports them, unsorted, so that the tests can
// check that order. The names are copied into strings, so the result does not depend on the
// listing's own storage, which add and remove may change.
Entries matches_of(DirectoryListing& listing, std::string_view name) {
  Entries found;
  listing.for_each_match(name, [&](std::string_view listed, ListedType type) { found.emplace_back(listed, type); });
  return found;
}

// Separates "no such name" from "directory not readable": matches() must return true even when
// nothing is found, and the empty vector then means no match.
std::vector<std::string> matches_in(DirectoryCache& cache, const std::string& directory, std::string_view name) {
  std::vector<std::string> found;
  EXPECT_TRUE(cache.matches(directory, name, found)) << directory;
  return found;
}

// Sorts because a file system gives names in no fixed order. The sort goes by bytes, so capitals
// come before small letters and a leading dot before both; the expected lists are written in that
// order. With fresh set, the directory is read again even if a listing is held.
std::vector<std::string> all_names(DirectoryCache& cache, const std::string& directory, bool fresh) {
  std::vector<std::string> names;
  EXPECT_TRUE(cache.visit(directory, fresh, [&](std::string_view name, ListedType) { names.emplace_back(name); }));
  std::sort(names.begin(), names.end());
  return names;
}

// Names are appended in bulk, and finish() is called once before the first lookup. The three
// spellings of area.sqd must come back in the order they were appended, which is not alphabetical.
// "area" and "area.sqdx" make sure that neither a shorter nor a longer name counts as a match.
TEST(DirectoryListing, FindsNamesWithTheLetterCaseIgnoredInListingOrder) {
  DirectoryListing listing;
  for (const char* name : {"b.sqd", "AREA.SQD", "a", "area.sqd", "Area.Sqd", "area.sqi", "B.SQD"}) {
    listing.append(name, ListedType::regular);
  }
  listing.append("Sub", ListedType::directory);
  listing.finish();
  EXPECT_EQ(listing.size(), 8u);
  EXPECT_EQ(matches_of(listing, "area.SQD"), (Entries{{"AREA.SQD", ListedType::regular},
                                                      {"area.sqd", ListedType::regular},
                                                      {"Area.Sqd", ListedType::regular}}));
  EXPECT_EQ(matches_of(listing, "b.sqd"), (Entries{{"b.sqd", ListedType::regular}, {"B.SQD", ListedType::regular}}));
  EXPECT_EQ(matches_of(listing, "SUB"), (Entries{{"Sub", ListedType::directory}}));
  EXPECT_TRUE(matches_of(listing, "area").empty());
  EXPECT_TRUE(matches_of(listing, "area.sqdx").empty());
  EXPECT_TRUE(matches_of(listing, "").empty());
  ListedType type;
  EXPECT_TRUE(listing.type_of("Sub", type));
  EXPECT_EQ(type, ListedType::directory);
  EXPECT_FALSE(listing.type_of("sub", type));  // exact names only
}

// Covers changes to a listing after finish(), where add and remove take the place of append. Names
// are compared exactly here, so x.msg and X.MSG are two entries, and removing one leaves the
// other.
TEST(DirectoryListing, AddAndRemoveKeepTheOrderAndFreeTheNames) {
  DirectoryListing listing;
  listing.append("X.MSG", ListedType::regular);
  listing.finish();
  listing.add("x.msg", ListedType::regular);
  listing.add("X.MSG", ListedType::other);  // there already: kept as it is
  EXPECT_EQ(matches_of(listing, "x.msg"), (Entries{{"X.MSG", ListedType::regular}, {"x.msg", ListedType::regular}}));
  EXPECT_TRUE(listing.remove("X.MSG"));
  EXPECT_FALSE(listing.remove("X.MSG"));
  EXPECT_EQ(matches_of(listing, "X.msg"), (Entries{{"x.msg", ListedType::regular}}));
  // Many names come and go: the block of names is compacted, the names stay right.
  for (int i = 0; i < 2000; ++i) listing.add("message-number-" + std::to_string(i) + ".msg", ListedType::regular);
  // Taken at the fullest point, so that removing half of the names must not leave the listing
  // larger than it was.
  const size_t full = listing.bytes();
  for (int i = 0; i < 2000; i += 2) EXPECT_TRUE(listing.remove("message-number-" + std::to_string(i) + ".msg"));
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(matches_of(listing, "MESSAGE-NUMBER-" + std::to_string(i) + ".MSG").size(), i % 2 ? 1u : 0u) << i;
  }
  EXPECT_LE(listing.bytes(), full);
  // 1000 odd-numbered names remain, and x.msg from before makes 1001.
  EXPECT_EQ(listing.size(), 1001u);
}

// The same directory is asked for with no slash, one and two at its end; all of these must reach
// one listing, so the count of reads stays at 1. A name that is not there is also answered from
// the listing, without another read.
TEST(DirectoryCache, ReadsADirectoryOnceForAllItsLookups) {
  TempDir dir;
  for (const char* name : {"FIDO.SQD", "FIDO.SQI", "fido.sql", "Other.sqd"}) write_file(dir.file(name), "");
  DirectoryCache cache(1 << 20);
  EXPECT_EQ(matches_in(cache, dir.path(), "fido.SQL"), std::vector<std::string>{"fido.sql"});
  EXPECT_TRUE(cache.holds(dir.path()));
  EXPECT_EQ(cache.reads(), 1u);
  EXPECT_EQ(matches_in(cache, dir.path() + "/", "FIDO.sqd"), std::vector<std::string>{"FIDO.SQD"});
  EXPECT_TRUE(matches_in(cache, dir.path() + "//", "none.sql").empty());
  EXPECT_EQ(all_names(cache, dir.path(), false), (std::vector<std::string>{"FIDO.SQD", "FIDO.SQI", "Other.sqd", "fido.sql"}));
  EXPECT_EQ(cache.reads(), 1u);
  EXPECT_EQ(cache.listings(), 1u);
  std::vector<std::string> found;
  // A missing directory makes both calls return false and leaves no listing behind, so an absent
  // directory is not mistaken for an empty one.
  EXPECT_FALSE(cache.matches(dir.file("missing"), "x", found));
  EXPECT_FALSE(cache.visit(dir.file("missing"), false, [](std::string_view, ListedType) {}));
  EXPECT_FALSE(cache.holds(dir.file("missing")));
}

TEST(DirectoryCache, TellsTypesFromTheListing) {
  TempDir dir;
  write_file(dir.file("file"), "");
  ASSERT_TRUE(make_directory(dir.file("sub")));
  // The link points at a regular file, yet it must be reported as a symlink: the type is that of
  // the entry itself, not of its target.
  ASSERT_EQ(::symlink("file", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  DirectoryCache cache(1 << 20);
  std::vector<std::pair<std::string, ListedType>> seen;
  ASSERT_TRUE(cache.visit(dir.path(), false, [&](std::string_view name, ListedType type) { seen.emplace_back(name, type); }));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (Entries{{"file", ListedType::regular},
                           {"link", ListedType::symlink},
                           {"pipe", ListedType::other},
                           {"sub", ListedType::directory}}));
}

// A file another program makes after the listing is not seen until a fresh
// read (the lookups try the exact name on disk first, see resolve_case);
// one it deletes stays named until then.
TEST(DirectoryCache, WhatOthersDoShowsInAFreshRead) {
  // The changes below are made without telling this cache. That is why both the lookup and the
  // plain visit still give the old state, and why only the visit with fresh set replaces the
  // listing, which later lookups then use.
  TempDir dir;
  write_file(dir.file("old.msg"), "");
  DirectoryCache cache(1 << 20);
  EXPECT_EQ(all_names(cache, dir.path(), false), std::vector<std::string>{"old.msg"});
  write_file(dir.file("NEW.MSG"), "");
  ::unlink(dir.file("old.msg").c_str());
  EXPECT_TRUE(matches_in(cache, dir.path(), "new.msg").empty());
  EXPECT_EQ(all_names(cache, dir.path(), false), std::vector<std::string>{"old.msg"});
  EXPECT_EQ(all_names(cache, dir.path(), true), std::vector<std::string>{"NEW.MSG"});
  EXPECT_EQ(matches_in(cache, dir.path(), "new.msg"), std::vector<std::string>{"NEW.MSG"});
  // One read for the first visit and one for the fresh visit; the lookup after that needed none.
  EXPECT_EQ(cache.reads(), 2u);
}

// Only 1.msg exists on disk. The other names come from the notes alone, so seeing them with the
// read count still at 1 proves that the held listing was changed in place.
TEST(DirectoryCache, FollowsTheChangesNotedForIt) {
  TempDir dir;
  ASSERT_TRUE(make_directory(dir.file("area")));
  write_file(dir.file("area/1.msg"), "");
  DirectoryCache cache(1 << 20);
  EXPECT_EQ(all_names(cache, dir.file("area"), false), std::vector<std::string>{"1.msg"});
  cache.note_made(dir.file("area/2.MSG"), ListedType::regular);
  // A rename takes the old name out and puts the new one in; 1.msg must be gone from the next
  // visit.
  cache.note_renamed(dir.file("area/1.msg"), dir.file("area/.aside"));
  // The slash at the end is not part of the name: the entry is listed as Sub.
  cache.note_made(dir.file("area/Sub/"), ListedType::directory);
  // A note changes a listing that is held but never starts one; a listing begun from a single note
  // would hide the rest of that directory.
  cache.note_made(dir.file("elsewhere/x"), ListedType::regular);  // no listing of it: nothing
  EXPECT_EQ(all_names(cache, dir.file("area"), false), (std::vector<std::string>{".aside", "2.MSG", "Sub"}));
  EXPECT_EQ(matches_in(cache, dir.file("area"), "2.msg"), std::vector<std::string>{"2.MSG"});
  // The "./" inside the path must be dropped for the note to reach the listing held for area.
  cache.note_removed(dir.file("./area/.aside"));
  EXPECT_EQ(all_names(cache, dir.file("area"), false), (std::vector<std::string>{"2.MSG", "Sub"}));
  EXPECT_EQ(cache.reads(), 1u);
  EXPECT_FALSE(cache.holds(dir.file("elsewhere")));
}

// Directories a and b hold the same 20 names, so their listings take about the same room, while
// big holds a hundred times as many. The limit is measured instead of written as a number, so the
// test does not depend on how much memory an entry takes.
TEST(DirectoryCache, KeepsWithinItsLimit) {
  TempDir dir;
  for (const char* sub : {"a", "b", "big"}) ASSERT_TRUE(make_directory(dir.file(sub)));
  for (int i = 0; i < 20; ++i) {
    write_file(dir.file("a/" + std::to_string(i) + ".msg"), "");
    write_file(dir.file("b/" + std::to_string(i) + ".msg"), "");
  }
  for (int i = 0; i < 2000; ++i) write_file(dir.file("big/" + std::to_string(i) + ".msg"), "");
  DirectoryCache measure(1 << 20);
  matches_in(measure, dir.file("a"), "7.msg");
  // One and a half times a small listing: a fits, but a and b together would need about twice the
  // size, so one of them has to go.
  const size_t limit = measure.bytes() * 3 / 2;  // room for one small listing
  DirectoryCache cache(limit);
  EXPECT_EQ(matches_in(cache, dir.file("a"), "7.MSG"), std::vector<std::string>{"7.msg"});
  EXPECT_TRUE(cache.holds(dir.file("a")));
  EXPECT_LE(cache.bytes(), limit);
  EXPECT_EQ(matches_in(cache, dir.file("b"), "8.MSG"), std::vector<std::string>{"8.msg"});
  EXPECT_TRUE(cache.holds(dir.file("b")));
  EXPECT_FALSE(cache.holds(dir.file("a")));  // used longest ago: it gave way
  EXPECT_LE(cache.bytes(), limit);
  // Too large alone: never kept, each lookup reads it again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(matches_in(cache, dir.file("big"), "1999.MSG"), std::vector<std::string>{"1999.msg"});
    // A listing too large to keep must still be complete for the call that read it.
    EXPECT_EQ(all_names(cache, dir.file("big"), false).size(), 2000u);
    EXPECT_FALSE(cache.holds(dir.file("big")));
  }
  // One read for a, one for b, and four for big: two rounds with a lookup and a visit in each.
  EXPECT_EQ(cache.reads(), 6u);
  EXPECT_LE(cache.bytes(), limit);
  // A listing the program's own files make grow past the limit goes.
  ASSERT_TRUE(cache.holds(dir.file("b")));
  // Stops as soon as b is dropped; the bound of 100 only keeps a failing cache from looping on.
  // The size is checked after each note, so the note that passes the limit must already have made
  // the listing go.
  for (int i = 0; i < 100 && cache.holds(dir.file("b")); ++i) {
    cache.note_made(dir.file("b/new-file-" + std::to_string(i) + ".msg"), ListedType::regular);
    EXPECT_LE(cache.bytes(), limit);
  }
  EXPECT_FALSE(cache.holds(dir.file("b")));
  cache.set_limit(0);
  EXPECT_EQ(cache.listings(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}

// Empty parts and "." parts are dropped, and an empty path means the current directory. ".."
// stays, because across a symlink the parent cannot be worked out from the text alone.
TEST(DirectoryCache, KnowsADirectoryByOneKeyHoweverItIsSpelled) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "."}, {".", "."}, {"./", "."}, {"msgbase", "msgbase"}, {"msgbase/", "msgbase"},
      {"./msgbase//", "msgbase"}, {"././msgbase", "msgbase"}, {"/", "/"}, {"//var///mail/", "/var/mail"},
      {"/var/./mail/.", "/var/mail"}, {"../up", "../up"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_key(c.path), c.key) << c.path;
}

// The run's cache as resolve_case and the file operations use it: kept
// only while a run lives, and kept up to date by what the program does.
class RunCache : public ::testing::Test {
 protected:
  // This is one cache shared by the whole process, so its counters may already hold values from
  // earlier tests; a test should compare differences, not totals.
  DirectoryCache& cache() { return run_directory_cache(); }
  TempDir dir;
};

// Without a DirectoryCacheRun the first lookup leaves no listing, so the second sees Squish.CFG,
// which was made in between. A listing kept from the first lookup would not name it.
TEST_F(RunCache, KeepsNothingOutsideARun) {
  write_file(dir.file("tavo.cfg"), "");
  EXPECT_EQ(resolve_case(dir.file("TAVO.CFG")), dir.file("tavo.cfg"));
  EXPECT_FALSE(cache().holds(dir.path()));
  write_file(dir.file("Squish.CFG"), "");
  EXPECT_EQ(resolve_case(dir.file("squish.cfg")), dir.file("Squish.CFG"));
}

TEST_F(RunCache, ARunReadsEachDirectoryOnceAndLetsItGoAtItsEnd) {
  for (int i = 0; i < 50; ++i) write_file(dir.file("AREA" + std::to_string(i) + ".SQD"), "");
  {
    // The run lasts as long as this object, so it needs a name and a block of its own; the checks
    // after the block see the cache once the run is over.
    const DirectoryCacheRun run;
    // Starting point for the count: the 100 lookups below may add only one read.
    const size_t reads = cache().reads();
    for (int i = 0; i < 50; ++i) {
      const std::string area = dir.file("AREA" + std::to_string(i));
      EXPECT_EQ(resolve_case(area + ".sqd"), area + ".SQD");
      // When no spelling matches, the path comes back as it was asked for, so a caller can use it
      // to create the file.
      EXPECT_EQ(resolve_case(area + ".sql"), area + ".sql");  // nothing has it
    }
    EXPECT_EQ(cache().reads(), reads + 1);
    EXPECT_TRUE(cache().holds(dir.path()));
  }
  EXPECT_EQ(cache().listings(), 0u);
  EXPECT_EQ(cache().bytes(), 0u);
}

// The program's own changes are found at once; another program's are found
// by the exact name (a stat comes first), and in another letter case by the
// next run.
TEST_F(RunCache, FindsWhatTheProgramMadeAndWhatOthersMadeUnderTheExactName) {
  // The first lookup asks in another letter case so that the directory is read and held. Only then
  // do the changes below test that the listing is kept up to date, instead of a first read that
  // would find them anyway.
  write_file(dir.file("first.sqd"), "");
  const DirectoryCacheRun run;
  EXPECT_EQ(resolve_case(dir.file("FIRST.SQD")), dir.file("first.sqd"));
  ASSERT_TRUE(cache().holds(dir.path()));
  ASSERT_TRUE(File::open(dir.file("MADE.SQI"), OpenMode::create_new).is_open());
  ASSERT_TRUE(make_directory(dir.file("Area")));
  ASSERT_TRUE(rename_file(dir.file("first.sqd"), dir.file("Renamed.sqd")));
  write_file(dir.file("x"), "");
  // x was written after the listing was read, so the listing does not know it; the new name must
  // be entered even though the old one was never there.
  ASSERT_TRUE(rename_no_replace(dir.file("x"), dir.file("Moved.tmp")));
  // These lookups use a spelling that is not on disk, so the exact check fails and only the
  // updated listing can give the right name.
  EXPECT_EQ(resolve_case(dir.file("made.sqi")), dir.file("MADE.SQI"));
  // The slash at the end is kept while the name before it is corrected.
  EXPECT_EQ(resolve_case(dir.file("AREA/")), dir.file("Area/"));
  EXPECT_EQ(resolve_case(dir.file("renamed.SQD")), dir.file("Renamed.sqd"));
  EXPECT_EQ(resolve_case(dir.file("moved.tmp")), dir.file("Moved.tmp"));
  EXPECT_EQ(resolve_case(dir.file("FIRST.SQD")), dir.file("FIRST.SQD"));  // gone
  ASSERT_TRUE(remove_file(dir.file("MADE.SQI")));
  EXPECT_EQ(resolve_case(dir.file("made.sqi")), dir.file("made.sqi"));

  write_file(dir.file("theirs.sql"), "");  // another program's, under the name asked for
  write_file(dir.file("OTHER.SQL"), "");   // and under another spelling
  EXPECT_EQ(resolve_case(dir.file("theirs.sql")), dir.file("theirs.sql"));
  // The held listing was read before OTHER.SQL was written, so no match is found and the path
  // stays as asked.
  EXPECT_EQ(resolve_case(dir.file("other.sql")), dir.file("other.sql"));
  std::string found;
  EXPECT_EQ(find_entry(dir.file("OTHER.SQL"), found), EntryType::regular);
  EXPECT_EQ(found, dir.file("OTHER.SQL"));
  // Finding OTHER.SQL by its exact name did not enter it in the listing, so the other spelling is
  // still missing, and found is set to the path that was asked for.
  EXPECT_EQ(find_entry(dir.file("other.sql"), found), EntryType::missing);
  EXPECT_EQ(found, dir.file("other.sql"));
}

}  // namespace
}  // namespace tavo
