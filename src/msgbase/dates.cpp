// The packed date stamp and the FTS-0001 date text: packing local times,
// formatting stamps and reading the date texts other programs write.
#include "msgbase/dates.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tavo {

namespace {

constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

PackedDateTime pack_fields(int year_field, int month, int day, int hours, int minutes,
                           int seconds) {
  PackedDateTime stamp;
  stamp.date = static_cast<uint16_t>(((year_field & 0x7F) << 9) | ((month & 0x0F) << 5) |
                                     (day & 0x1F));
  stamp.time = static_cast<uint16_t>(((hours & 0x1F) << 11) | ((minutes & 0x3F) << 5) |
                                     ((seconds / 2) & 0x1F));
  return stamp;
}

// A year as written in a date text, made into the packed year field:
// two digits through the 1980-2079 window, three digits from 1900, four
// digits as they stand.
int year_field_of(int written) {
  int full;
  if (written >= 0 && written < 80) {
    full = 2000 + written;
  } else if (written >= 80 && written < 100) {
    full = 1900 + written;
  } else if (written < 1980) {
    full = 1900 + written;
  } else {
    full = written;
  }
  return (full - 1980) & 0x7F;
}

// Month 1-12 of an abbreviation compared over the whole word, ignoring
// case; 1 when it is none of them.
int month_of(std::string_view word) {
  for (int m = 0; m < 12; ++m) {
    std::string_view name = MONTH_NAMES[m];
    if (word.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(word[i])) !=
          std::tolower(static_cast<unsigned char>(name[i]))) {
        same = false;
      }
    }
    if (same) return m + 1;
  }
  return 1;
}

// Reads a text the way the standard formatted scan does for the few
// directives the date forms use.
class FormScanner {
 public:
  explicit FormScanner(std::string_view text) : text_(text) {}

  void skip_blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // %d: blanks, optional sign, at least one digit. Large values saturate.
  std::optional<int> number() {
    skip_blanks();
    size_t p = at_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    size_t digits_start = p;
    long long value = 0;
    while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) {
      if (value < 100000000) value = value * 10 + (text_[p] - '0');
      ++p;
    }
    if (p == digits_start) return std::nullopt;
    at_ = p;
    return static_cast<int>(negative ? -value : value);
  }
  // %s: blanks, then a run of other bytes (at least one).
  std::optional<std::string_view> word() {
    skip_blanks();
    size_t start = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ == start) return std::nullopt;
    return text_.substr(start, at_ - start);
  }
  // A literal byte of the form matches only itself.
  bool literal(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

struct DateFields {
  int day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
};

// "%d %s %d %d:%d[:%d]", optionally behind a dropped word.
std::optional<DateFields> read_named_form(std::string_view text, bool weekday, bool with_seconds) {
  FormScanner scan(text);
  DateFields f;
  if (weekday && !scan.word()) return std::nullopt;
  auto day = scan.number();
  if (!day) return std::nullopt;
  auto month = scan.word();
  if (!month) return std::nullopt;
  auto year = scan.number();
  if (!year) return std::nullopt;
  auto hours = scan.number();
  if (!hours || !scan.literal(':')) return std::nullopt;
  auto minutes = scan.number();
  if (!minutes) return std::nullopt;
  if (with_seconds) {
    if (!scan.literal(':')) return std::nullopt;
    auto seconds = scan.number();
    if (!seconds) return std::nullopt;
    f.seconds = *seconds;
  }
  f.day = *day;
  f.month = month_of(*month);
  f.year = *year;
  f.hours = *hours;
  f.minutes = *minutes;
  return f;
}

// "%d/%d/%d %d:%d:%d": month, day, year, hours, minutes, seconds.
std::optional<DateFields> read_numeric_form(std::string_view text) {
  FormScanner scan(text);
  int values[6];
  const char after[6] = {'/', '/', 0, ':', ':', 0};
  for (int i = 0; i < 6; ++i) {
    auto n = scan.number();
    if (!n) return std::nullopt;
    values[i] = *n;
    if (after[i] != 0 && !scan.literal(after[i])) return std::nullopt;
  }
  DateFields f;
  f.month = values[0] & 0x0F;
  f.day = values[1];
  f.year = values[2];
  f.hours = values[3];
  f.minutes = values[4];
  f.seconds = values[5];
  return f;
}

std::string format_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d %02d:%02d:%02d", local.tm_mday % 100,
                MONTH_NAMES[(local.tm_mon % 12 + 12) % 12], local.tm_year % 100, local.tm_hour % 100,
                local.tm_min % 100, local.tm_sec % 100);
  return text;
}

}  // namespace

PackedDateTime pack_local_time(const std::tm& local) {
  return pack_fields(local.tm_year - 80, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec);
}

PackedDateTime current_packed_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return pack_local_time(local);
}

std::string format_fts_date(PackedDateTime stamp) {
  unsigned day = packed_day(stamp);
  unsigned month = packed_month(stamp);
  const char* name = (month >= 1 && month <= 12) ? MONTH_NAMES[month - 1] : MONTH_NAMES[0];
  char text[32];
  std::snprintf(text, sizeof text, "%02u %s %02u  %02u:%02u:%02u", day == 0 ? 1u : day, name,
                ((stamp.date >> 9) + 80) % 100, packed_hours(stamp), packed_minutes(stamp),
                packed_seconds(stamp));
  return text;
}

PackedDateTime parse_fts_date(std::string& text) {
  if (text.empty()) {
    text = format_now();
    return UNKNOWN_DATE;
  }
  std::optional<DateFields> f = read_named_form(text, false, true);
  if (!f) f = read_named_form(text, false, false);
  if (!f) f = read_named_form(text, true, false);
  if (!f) f = read_numeric_form(text);
  if (!f) return UNKNOWN_DATE;
  return pack_fields(year_field_of(f->year), f->month, f->day, f->hours, f->minutes, f->seconds);
}

bool stamp_is_plausible(PackedDateTime stamp) {
  unsigned year_field = stamp.date >> 9;
  return packed_day(stamp) != 0 && packed_month(stamp) >= 1 && packed_month(stamp) <= 12 &&
         year_field >= 10 && packed_hours(stamp) <= 23 && packed_minutes(stamp) <= 59;
}

PackedDateTime stamp_or_text(PackedDateTime stamp, std::string& text) {
  if (stamp_is_plausible(stamp)) return stamp;
  return parse_fts_date(text);
}

}  // namespace tavo
