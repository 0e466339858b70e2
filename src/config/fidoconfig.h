// Reading a fidoconfig file, the area list of the portable tosser suite:
// the areas it lists and the sysop's name (area_list_read.h).
//
// Grammar. Keywords, directive words and option names ignore letter case.
//   line      := blank* [statement] [comment]
//   comment   := the comment character and all after it, where it is the
//                first character after the leading blanks, or (outside
//                double quotes) has a blank before it and a blank or the
//                line's end after it. It is '#' until COMMENTCHAR c makes
//                it c, for the lines that follow.
//   A line whose text, less its comment and trailing blanks, ends in a
//   blank and a backslash goes on with the next line; the backslash goes.
//   statement := directive | keyword word*
//   word      := characters other than blank and tab; "..." inside a word
//                may hold blanks, and the quotes are dropped
//   directive := IF [NOT] condition | ELSEIF [NOT] condition | ELSE | ENDIF
//              | IFDEF name | IFNDEF name
//   condition := operand (== | != | =~ | !~) operand | operand
//                Operands lose the blanks around them and one pair of
//                quotes, and compare ignoring case; =~ and !~ take the right
//                operand as a pattern ('*' any run, '?' one character). A
//                lone operand is 1/yes/on/true or 0/no/off/false/empty.
//                IFDEF name holds for a variable, an environment variable,
//                and the system name UNIX. Conditionals nest; each file
//                closes its own.
//   INCLUDE path          the file's lines, read in its place; a file is
//                         read once: an include of a file being read (a
//                         loop) or read before is reported and skipped
//   SET name[=value]      a variable (SET name: an empty one)
//   COMMENTCHAR c
//   SYSOP name            the rest of the line, one pair of quotes dropped
//   ECHOAREA tag path option* link*
//   LOCALAREA, NETMAILAREA (or NETAREA), BADAREA, DUPEAREA: the same
//   ECHOAREADEFAULTS option* link* | ECHOAREADEFAULTS [OFF]
//   AREAGROUP group pattern+
//   AREAGROUPDEFAULTS group option*
//   option    := -b Msg|Squish|Jam | -pass | -name value | -name(list) | -flag
//                where -a -b -g -d -lr -lw -p -$m -dupeCheck -dupeHistory
//                -scan -tooOld -tooNew take a value
// Every other keyword is ignored: the file belongs to the tosser suite.
//
// Variables: [name] becomes the value SET gave name, else that of the
// environment variable name, else of NAME in upper case; [module] is
// "tavo" and [OS] "UNIX" unless SET changes them. A name without a value
// becomes empty text, reported where the line is one read here. A line
// holding a command in backticks is reported and skipped (a condition
// holding one is false): no command is ever run. In branches not taken only
// the directives are looked at.
//
// Areas: without -b an area is MSG; the path Passthrough, or -pass, makes
// it passthru. The options of an ECHOAREA or LOCALAREA line come on top of
// those of the ECHOAREADEFAULTS before it, and those of the AREAGROUPDEFAULTS
// of its group (its -g, else the first AREAGROUP with a pattern its tag
// matches) in between; a later -b wins. ECHOAREADEFAULTS and
// AREAGROUPDEFAULTS apply to the area lines that follow them.
//
// Relative paths, of areas and includes alike, are kept as written and so
// resolve against the current directory: the suite's manuals name no other
// base for them.
#pragma once

#include <string>

#include "config/area_list_read.h"

namespace tavo {

AreaListRead read_fidoconfig(const std::string& path, const PathMap& map, const Environment& environment);
// The same over `text`, reported as the file `name` (tests).
AreaListRead read_fidoconfig_text(std::string text, const std::string& name, const PathMap& map,
                                  const Environment& environment);

// $FIDOCONFIG, else /etc/fido/config.
std::string default_fidoconfig_path(const Environment& environment);

}  // namespace tavo
