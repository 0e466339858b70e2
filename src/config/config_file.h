// The configuration file (default TAVO.CFG) and the keyword parser it
// shares with Squish.cfg.
//
// Grammar, one statement per line:
//   line    := blank* [keyword [sep rest]]
//   keyword := the first word (words end at blank, tab, CR or LF); matched
//              without regard to case; a word starting with ';' makes the
//              line a comment
//   rest    := everything after the one separator that ended the keyword;
//              a keyword without a rest is ignored, known or not, but for
//              FIDOCONFIG and CRASHMAILPREFS, which then name the file the
//              tosser itself reads ($FIDOCONFIG, else /etc/fido/config;
//              $CMCONFIGFILE, else crashmail.prefs)
// NAME takes the rest (a name between double quotes); JAMUSER the rest (a
// name, in double quotes or not); ECHOAREA, BADAREA and DUPEAREA take the
// rest as an area line (area_list.h); PATHMAP takes two words, each of
// which may be in double quotes and then hold blanks (path_map.h); every
// other keyword takes the first word of the rest (words end at blank or
// tab) and ignores what follows:
//   FORCE / EXCLUDE pattern   SQUISHCFG path   TAVOAREA path
//   TAVOTYPE SQUISH|MSG|JAM   AREASBBS path    LOG path
//   MODE LIST|MOVE|COPY       MARKRECEIVED YES|NO
//   SCANFROM ALL|LASTREAD     ATTRIBUTES letters of P S L C
//   NOTES NO|YES              CHARSET name
//   FIDOCONFIG [path]         CRASHMAILPREFS [path]
// Argument words are compared without regard to case. Values are kept
// whole, however long. A later line overrides an earlier one; Squish.cfg
// is read after the whole configuration file, so its lines win. PATHMAP
// lines add up, wherever they stand: every mapping applies to every area
// list (tosser_lists.h).
//
// A word the program does not know still has the effect it always had:
// TAVOTYPE gives MSG, MARKRECEIVED gives NO, MODE, SCANFROM and NOTES keep
// their value, ATTRIBUTES skips the character, a FORCE or EXCLUDE pattern
// of one character is dropped. In the configuration file each such word
// is reported with the keyword and what is used instead ("Unknown MODE
// MOVEX, using COPY!"); in Squish.cfg, whose keywords serve another
// program too, it is not.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

// Fills `settings` from the file at `path`, then from Squish.cfg and
// Areas.bbs, then from the fidoconfig and the crashmail.prefs, then marks
// forced and excluded areas. A file that cannot be opened ends the run
// ("Can't open configfile! (%s)").
void read_config(const std::string& path);

// Acts on one line (without its line end). Unknown keywords are reported
// only with `report_unrecognised` (the configuration file, not Squish.cfg).
void parse_config_line(std::string_view line, bool report_unrecognised);

// Adds the name between the first two double quotes of `text`.
void add_name(std::string_view text);
// Adds `name` as a NAME; false (and reported) when it is too long to match.
bool add_name_entry(std::string name);

void free_name_list();

// Ends the run when the settings lack what every run needs: a personal
// area (TAVOAREA). Called before any area is touched.
void check_config();

}  // namespace tavo
