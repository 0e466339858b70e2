// The list of known areas, built from area lines of the configuration
// file, then Squish.cfg, then Areas.bbs, and the FORCE/EXCLUDE marks.
//
// Squish.cfg area line:  tag path [flags and nodes]  (a format's flag
//   anywhere after the path — "$" a Squish base, "-J" a JAM base, see
//   config/formats.h; "-0": passthru). Appended without any test for a tag
//   already present.
// Areas.bbs: the first line that counts is the header and is skipped; then
//   [$|!][#]path tag [nodes]  ("$" Squish, "!" JAM, "#" passthru, in either
//   order). A tag already known is merged: it can only take the format its
//   prefix names, or become passthru.
// Lines with fewer than two words are ignored. Paths lose one trailing '/'
// or '\', and are kept as written until the three sources are read; then
// PATHMAP maps them all (map_area_paths). An area that is the personal area
// stays in the list: the scan knows it by its file and skips it.
// Patterns: "*TAIL" matches tags ending in TAIL, "HEAD*" tags beginning
// with HEAD, anything else the whole tag; case is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace tavo {

// Adds at most one area from the text behind ECHOAREA, BADAREA or
// DUPEAREA; returns the entry added, or null.
AreaEntry* add_squish_area(std::string_view text);
// Reads settings.squish_cfg_path; a file that cannot be opened ends the run.
void read_squish_cfg();
// Reads settings.areas_bbs_path, or that name in Squish.cfg's directory.
void read_areas_bbs();
// Adds or merges at most one area from one Areas.bbs line.
void add_areas_bbs_area(std::string_view line);
// Runs the path of every area listed so far through settings.path_map; the
// first path of each file that still looks like a DOS path is reported
// with its file and line.
void map_area_paths();
// The first area whose tag is `tag` (letter case ignored), or nullptr.
AreaEntry* find_listed_area(std::string_view tag);
// "file:line" (the file alone for line 0), for reports about a line.
std::string place_text(const std::string& file, size_t line);
void apply_area_patterns();
bool match_patterns(const std::vector<AreaPattern>& patterns, std::string_view tag);
void free_area_list();

// One trailing '/' or '\' removed.
std::string strip_trailing_separator(std::string_view path);

}  // namespace tavo
