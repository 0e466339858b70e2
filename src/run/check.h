// The check of a configuration (--check): reads it whole, as a run would,
// and shows what a run would find and do, changing nothing.
//
// Nothing is written, created, locked or repaired: the log is not opened,
// the run lock is not taken, every base is opened read-only (so that a
// base whose repair is due is reported as such, not repaired), and what
// may be created is only looked at (the directory it would go in). The
// output is plain text on standard output, terminal or not:
//
//   the lines of reading the configuration ("Reading: TAVO.CFG", ...)
//   Echotoss log: PATH (N lines name an area)              (with -F only)
//   the table of areas, in list order, one line each:
//     Area  Format  Path  Base  Lastread  Listed at  Action
//     Path     the base's file as a run opens it, made absolute
//     Base     exists, missing, repair-due or unreadable
//     Lastread the sysop's lastread position, "-" where the base keeps none
//     Listed   FILE:LINE of the line that listed the area first
//     Action   scan, passthru, excluded, dupe, personal area, missing, or
//              not in echotoss log
//   Personal area: PATH (FORMAT): exists | missing, a run creates it
//   Names: "A", "B"
//   Mode: COPY (MARKRECEIVED YES, SCANFROM LASTREAD)
//   Log: PATH: exists | missing, a run creates it   ("Log: none")
//   N problems found. | No problems found.
// Every problem is a line of its own, "FILE:LINE: warning: TEXT", where
// it is found: those of reading among the lines of reading, those of the
// areas behind the table, the others behind the line they concern.
#pragma once

namespace tavo {

// Runs the check with the configuration the command line named; the exit
// code: 0 when no problem was found, 1 otherwise. A configuration file (or
// Squish.cfg) that cannot be opened ends the check as it ends a run.
int run_check();

}  // namespace tavo
