// The area lists of the tossers in the area list of the run: the fidoconfig
// (FIDOCONFIG) and the crashmail.prefs (CRASHMAILPREFS), read after
// TAVO.CFG, Squish.cfg and Areas.bbs, in that order.
//
// Each area they list becomes an entry listed at its file and line, in
// the format its list names. An echo, local or bad-mail area is scanned
// as any other; a netmail area only when FORCEd or named by the echotoss
// log (AREA_NETMAIL); the dupe area never (excluded); a passthru area is
// passed over. A tag already in the list, from any source before or from
// earlier in the same list, keeps its first entry; the run says so once
// per tag. What the readers have to say about their files (lines that
// cannot be read, includes, paths that still look like DOS paths) is shown
// with the file and line. When no NAME has been given by then, the sysop's
// name of the fidoconfig, else of the crashmail.prefs, is the NAME.
//
// The names of both files go through PATHMAP, as every path in them does.
// Relative paths in them are kept as written and so resolve against the
// current directory, as the tossers' own do.
#pragma once

namespace tavo {

// Reads settings.fidoconfig_path and settings.crashmail_prefs_path, where
// set. A file that cannot be opened ends the run, naming it.
void read_tosser_lists();

}  // namespace tavo
