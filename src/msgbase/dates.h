// Dates in message headers: the packed stamp (PackedDateTime) and the
// FTS-0001 date text, and the conversions between them.
//
// The date text written here is "DD Mon YY  HH:MM:SS" (19 characters).
// Two-digit years are read with a window: 80-99 are 1980-1999 and 00-79 are
// 2000-2079; a three-digit year counts from 1900 (124 is 2024) and a year
// of 1980 or more written in full is taken as it stands. The packed year
// field runs from 1980 to 2107.
#pragma once

#include <ctime>
#include <string>

#include "msgbase/packed_date.h"

namespace tavo {

// 1 January 1980, 00:00:00: the value of a date that cannot be made out.
constexpr PackedDateTime UNKNOWN_DATE{0x0021, 0};

// Field access of a packed stamp.
inline unsigned packed_day(PackedDateTime t) { return t.date & 0x1F; }
inline unsigned packed_month(PackedDateTime t) { return (t.date >> 5) & 0x0F; }
inline unsigned packed_year(PackedDateTime t) { return 1980 + (t.date >> 9); }  // full year
inline unsigned packed_hours(PackedDateTime t) { return t.time >> 11; }
inline unsigned packed_minutes(PackedDateTime t) { return (t.time >> 5) & 0x3F; }
inline unsigned packed_seconds(PackedDateTime t) { return (t.time & 0x1F) * 2; }

// Packs a broken-down local time (tm_mon 0-11, tm_year years since 1900);
// each value is cut to the width of its bit field.
PackedDateTime pack_local_time(const std::tm& local);
// The local time now, packed.
PackedDateTime current_packed_time();

// "DD Mon YY  HH:MM:SS". A day of 0 is written as 1; a month outside 1-12 as "Jan".
std::string format_fts_date(PackedDateTime stamp);

// Reads a date text in any of the forms "05 Mar 93  14:02:58",
// "05 Mar 93 14:02", "Fri  5 Mar 93 14:02" and "03/05/93 14:02:58"
// (tried in that order). Text that fits none gives UNKNOWN_DATE. An empty
// text is filled with the local time now ("05 Mar 93 14:02:58") and gives
// UNKNOWN_DATE.
PackedDateTime parse_fts_date(std::string& text);

// True when a stored stamp can be trusted: day not 0, month 1-12, year
// 1990-2107, hours at most 23, minutes at most 59.
bool stamp_is_plausible(PackedDateTime stamp);

// The stamp when it is plausible, else parse_fts_date(text) (which may fill
// an empty text).
PackedDateTime stamp_or_text(PackedDateTime stamp, std::string& text);

}  // namespace tavo
