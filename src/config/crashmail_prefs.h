// Reading a crashmail.prefs, the configuration of the tosser Debian
// packages: the areas it lists and the sysop's name (area_list_read.h).
//
// Grammar. Keywords and message base names ignore letter case.
//   line   := blank* [';' anything | keyword word*]
//   word   := '"' character* '"' | a run of characters other than blank
//             and tab. Inside quotes a backslash before a backslash or a
//             quote stands for that character alone ("c:\\fido" is
//             c:\fido); before any other character it is kept.
//   AREA tag aka [base path]       an echomail area; the tag BAD names the
//                                  bad-mail area; DEFAULT and DEFAULT_...
//                                  are templates for new areas, not areas
//   NETMAIL tag aka [base path]    a netmail area
//   LOCALAREA tag aka [base path]  a local area
//     base := MSG | JAM. Without base and path the area is passthru; words
//     after the path are passed over.
//   UNCONFIRMED                    the area of the area line before it is
//                                  no area (the tosser treats it as unknown)
//   SYSOP name                     the words, joined by one blank
// Every other keyword is ignored: the file belongs to the tosser.
//
// Relative paths are kept as written and so resolve against the current
// directory, as the tosser's do (it uses them as given, and its manual warns
// that they go into its flow files that way).
#pragma once

#include <string>

#include "config/area_list_read.h"

namespace tavo {

AreaListRead read_crashmail_prefs(const std::string& path, const PathMap& map);
// The same over `text`, reported as the file `name` (tests).
AreaListRead read_crashmail_prefs_text(std::string text, const std::string& name, const PathMap& map);

// $CMCONFIGFILE, else crashmail.prefs in the current directory.
std::string default_crashmail_prefs_path(const Environment& environment);

}  // namespace tavo
