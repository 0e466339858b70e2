// The status routines and the log writer: the only ways anything of the
// program is reported.
//
// show_scan_status writes into the Scanning Area window (not logged);
// show_personal and show_activity write into the Personal Messages and
// Recent Activity windows and log the text; show_problem is show_activity
// for the problems of the files the program reads, which a check of the
// configuration shows with the place each was found at. A log entry is
// "\n  DD Mon HH:MM:SS TAVO text" with the text cut to 50 characters,
// written with one write call; each line break is CR LF in the file.
// While an area is being scanned, the Recent Activity lines it gives are
// logged with its tag in front ("TAG: text", the tag outside the cut), so
// the log tells which base an error belongs to.
//
// A failure the system gave a reason for is shown with that reason and the
// file it concerns as a Recent Activity line of its own right behind the
// failure's text, "Cause: No space left on device: <file>", and logged so
// too, whole: the cut is for the texts themselves, and a cause cut at 50
// characters would lose the file it names.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tavo {

// The tag of the area being scanned, empty between areas. The scanner
// sets it when it takes up an area and clears it when done.
extern std::string current_area_tag;

void show_scan_status(std::string_view text, bool new_line);
void show_personal(std::string_view text);
// The same with the names and subjects of the line decoded: `text` is
// logged as the message holds it, `shown` (UTF-8) goes to the screen and
// the plain output.
void show_personal(std::string_view text, std::string_view shown);
void show_activity(std::string_view text);

// A problem of a file the program reads (the configuration file, an area
// list, the echotoss log) or of what it names: `file` and `line` (from 1;
// 0 for none) tell where it was found. A run shows and logs `text` as
// show_activity does. Once show_problem_places() is called (a check of the
// configuration), the line shown is "FILE:LINE: warning: TEXT" (without
// ":LINE" where there is none), and the problems are counted.
void show_problem(std::string_view text, std::string_view file, size_t line);
void show_problem_places();
// The problems shown since show_problem_places().
size_t problems_shown();

// What the system said about a failure, and the file it concerns.
struct FailureCause {
  std::string reason;  // "Permission denied", "locked by another program"; "" when none is known
  std::string file;
  bool known() const { return !reason.empty(); }
};
// The cause an errno value gives for `file`: the system's text for it;
// none for 0.
FailureCause system_cause(int error, const std::string& file);
// "Cause: <reason>: <file>" ("Cause: <reason>" without a file).
std::string cause_text(const FailureCause& cause);
// The Recent Activity line cause_text(cause), logged whole; nothing for a
// cause not known.
void show_cause(const FailureCause& cause);
// show_activity(text), then show_cause(cause).
void show_failure(std::string_view text, const FailureCause& cause);

void write_log(std::string_view text);
// Logs `text` as show_activity does (with the area's tag), not shown.
void log_activity(std::string_view text);
// The bytes of one log entry for `text` at local time `when`; a non-empty
// `area` stands in front of the text, outside its cut. `whole`: the text
// is not cut (the cause lines).
std::string format_log_entry(std::string_view text, const std::tm& when,
                             std::string_view area = {}, bool whole = false);

enum class LogOpen {
  opened,
  unlocked,     // opened, but the file system keeps no locks
  failed,       // could not be opened or created
  not_regular,  // a named pipe, a device, a directory: never used as the log
  in_use,       // another process holds its lock
};

// Opens the log for appending (created when missing, never truncated; an
// existing log whose name differs only in letter case is used) and
// takes an advisory lock on the whole file, so that a second copy of the
// program cannot interleave its entries; `in_use` when another holds it.
// The log is a regular file: the open never waits, and anything else is
// refused. A new log is never created through a symbolic link; an existing
// one reached through a link is used. Where the file system cannot lock
// (ENOLCK and the like), the log is used without its lock (`unlocked`).
// `error`, when given, becomes the errno of an open that `failed`.
LogOpen open_log_file(const std::string& path, int* error = nullptr);
// open_log_file() is `opened` or `unlocked`.
bool open_log(const std::string& path);
bool log_is_open();
// Closes the log; with `final_newline` one line break is written first.
void close_log(bool final_newline);

// Plain output: prints a Scanning Area line that got no outcome. Called
// when the scan ends and before a fatal message.
void finish_status_output();
// Forgets the Scanning Area line and the waiting plain line (tests).
void reset_status_output();

}  // namespace tavo
