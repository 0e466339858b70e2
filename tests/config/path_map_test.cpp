// PATHMAP: which paths a mapping applies to, the rewrite, the longest
// mapping winning, and the DOS-path test.
#include "config/path_map.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tavo {
namespace {

// Adds the pairs in the order given, which matters when two mappings tie. A refused pair fails the
// running test but does not stop it, so the map returned then lacks that mapping.
PathMap make_map(const std::vector<std::pair<const char*, const char*>>& mappings) {
  PathMap map;
  for (const auto& [from, to] : mappings) EXPECT_TRUE(map.add(from, to));
  return map;
}

// Each row is tried on a map holding just that one mapping. Letter case and the kind of slash are
// ignored when `from` is compared; the rest of the path keeps its case and only gets '/' as its
// separator. A path that does not match comes back unchanged, backslashes included.
TEST(PathMap, RewritesPathsThatBeginAtAComponentBoundary) {
  struct Case {
    const char* from;
    const char* to;
    const char* path;
    const char* mapped;
  } cases[] = {
      {"C:\\FIDO", "/var/fido", "C:\\FIDO\\ECHO\\TALK", "/var/fido/ECHO/TALK"},
      {"C:\\FIDO", "/var/fido", "c:/fido/echo", "/var/fido/echo"},       // case, '/' for '\'
      {"c:/fido", "/var/fido", "C:\\FIDO\\ECHO", "/var/fido/ECHO"},
      {"C:\\FIDO", "/var/fido", "C:\\FIDO", "/var/fido"},                // the whole path
      {"C:\\FIDO", "/var/fido", "C:\\FIDO\\", "/var/fido"},
      {"C:\\FIDO", "/var/fido", "C:\\FIDONET\\ECHO", "C:\\FIDONET\\ECHO"},  // not a boundary
      {"C:\\FIDO", "/var/fido", "D:\\FIDO\\ECHO", "D:\\FIDO\\ECHO"},
      {"C:\\FIDO", "/var/fido", "C:\\FID", "C:\\FID"},
      {"C:\\FIDO\\", "/var/fido", "C:\\FIDO\\ECHO", "/var/fido/ECHO"},  // `from` ends in a separator
      {"C:\\FIDO", "/var/fido/", "C:\\FIDO\\ECHO", "/var/fido/ECHO"},   // `to` ends in one
      {"C:\\FIDO", "/var/fido", "C:\\FIDO\\\\ECHO", "/var/fido/ECHO"},
      {"C:", "/mnt/c", "C:\\FIDO\\ECHO", "/mnt/c/FIDO/ECHO"},
      {"/old/fido", "/srv/fido", "/old/fido/echo", "/srv/fido/echo"},    // Linux paths too
      {"/old/fido", "/srv/fido", "/old/fidonet", "/old/fidonet"},
      {"/old/fido", "/srv/fido", "/OLD/FIDO/x\\y", "/srv/fido/x/y"},
      {"\\\\SERVER\\FIDO", "/net/fido", "\\\\server\\fido\\echo", "/net/fido/echo"},
  };
  for (const Case& c : cases) {
    PathMap map = make_map({{c.from, c.to}});
    EXPECT_EQ(map.map(c.path), c.mapped) << c.from << " -> " << c.to << " on " << c.path;
  }
}

TEST(PathMap, TheLongestMatchingFromWinsWhateverTheOrder) {
  // Both orders must give the same results, so neither the first nor the last match may simply
  // win.
  for (bool reversed : {false, true}) {
    std::vector<std::pair<const char*, const char*>> mappings = {{"C:\\FIDO", "/a"},
                                                                 {"C:\\FIDO\\JAM", "/b"}};
    if (reversed) std::swap(mappings[0], mappings[1]);
    PathMap map = make_map(mappings);
    EXPECT_EQ(map.map("C:\\FIDO\\JAM\\TALK"), "/b/TALK");
    // C:\FIDO\JAM ends in the middle of the component JAMS, so the shorter mapping applies: /a
    // plus /JAMS/TALK.
    EXPECT_EQ(map.map("C:\\FIDO\\JAMS\\TALK"), "/a/JAMS/TALK");
    EXPECT_EQ(map.map("C:\\FIDO\\SQUISH\\TALK"), "/a/SQUISH/TALK");
  }
  // Once case and slashes are ignored the two `from` paths are equal, so length cannot decide and
  // the mapping added first is used.
  PathMap equal = make_map({{"C:\\FIDO", "/first"}, {"c:/fido", "/second"}});
  EXPECT_EQ(equal.map("C:\\FIDO\\X"), "/first/X");
}

TEST(PathMap, PathsNoMappingAppliesToAreLeftAlone) {
  PathMap empty;
  EXPECT_EQ(empty.map("C:\\FIDO\\ECHO"), "C:\\FIDO\\ECHO");
  EXPECT_EQ(empty.map(""), "");
  PathMap map = make_map({{"C:\\FIDO", "/var/fido"}});
  EXPECT_EQ(map.map("relative\\dir"), "relative\\dir");
  EXPECT_EQ(map.map(""), "");
}

TEST(PathMap, EmptyFromOrToIsRefused) {
  PathMap map;
  EXPECT_FALSE(map.add("", "/var/fido"));
  EXPECT_FALSE(map.add("C:\\FIDO", ""));
  // A refused add leaves nothing behind, not even half a mapping.
  EXPECT_TRUE(map.mappings().empty());
}

TEST(PathMap, DosPathsAreToldByDriveLetterOrBackslash) {
  for (const char* path : {"C:\\FIDO", "c:", "z:/fido", "fido\\echo", "/var/fido\\echo", "\\\\server\\x"})
    EXPECT_TRUE(looks_like_dos_path(path)) << path;
  // A digit before the colon is no drive, and a drive letter counts only at the very start and
  // with its colon.
  for (const char* path : {"", "/var/fido", "relative/dir", "1:/fido", "::", "/c:/fido", "C"})
    EXPECT_FALSE(looks_like_dos_path(path)) << path;
}

}  // namespace
}  // namespace tavo
