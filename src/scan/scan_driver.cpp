// Choosing the areas of a run and the per-area decisions.
//
// scan_areas takes the run lock before anything else and holds it, and
// the personal area, until the summary is written and its messages are
// marked; a dry run takes neither and writes no summary. scan_area copies
// the tag into current_area_tag first (and clears it when done, so what
// is reported between areas names none), then skips an area already
// scanned, a passthru, an excluded one (a DUPEAREA too) and the personal
// area itself (tested in that order, by area_action; the last costs a look
// at the area's file), starts the area's Scanning Area line and has the
// store of the area's format scan it for personal mail; what that finds
// goes to the transfer.
#include "scan/scan_driver.h"

#include "config/formats.h"
#include "config/line_reader.h"
#include "config/text_words.h"
#include "msgbase/msgbase.h"
#include "platform/filesystem.h"
#include "report/status.h"
#include "scan/personal_area.h"
#include "scan/run_lock.h"
#include "scan/scan_text.h"
#include "scan/store_failure.h"
#include "scan/summary.h"
#include "scan/transfer.h"

namespace tavo {

namespace {

// Holds the area's tag in current_area_tag while the area is taken up.
struct CurrentArea {
  explicit CurrentArea(const std::string& tag) { current_area_tag = tag; }
  ~CurrentArea() { current_area_tag.clear(); }
};

// The Scanning Area line of an area: the tag in 40 columns, two blanks,
// then `outcome`.
std::string area_line(const std::string& tag, const char* outcome) {
  std::string line = tag.substr(0, 40);
  line.resize(40, ' ');
  return line.append("  ").append(outcome);
}

// The outcome line of a store's scan, and its problems.
void report_scan(const AreaEntry& entry, const PersonalScan& scan) {
  switch (scan.failure) {
    case ScanFailure::unreadable:
      show_store_failure(format_text("Error opening %s!", entry.path.c_str()));
      return;
    case ScanFailure::not_opened:
      show_store_failure(format_text("Error opening %s! (MSGBASE returned NULL-handle)", entry.path.c_str()));
      return;
    case ScanFailure::damaged_index:
      show_activity("Error in index!");
      return;
    case ScanFailure::repair_due:
      show_activity(format_text("Needs a repair, not scanned! (%s)", entry.path.c_str()));
      return;
    case ScanFailure::none:
      break;
  }
  if (scan.empty) {
    show_scan_status("Empty area..", false);
  } else if (scan.nothing_new) {
    show_scan_status("No new messages..", false);
  } else if (scan.counted != nullptr) {
    show_scan_status("Scanned " + std::to_string(scan.scanned) + " " + scan.counted + ".", false);
  }
  if (scan.damaged != 0) show_activity("Error in index!");
}

// Opens the area the scan found personal mail in, and transfers it.
void transfer_found(const AreaEntry& entry, const PersonalScan& scan) {
  const uint16_t mode = settings.dry_run ? AREA_OPEN_READ_ONLY : AREA_OPEN_EXISTING;
  AreaHandle* area = open_area(entry.path, mode, static_cast<uint16_t>(entry.type));
  if (area == nullptr) {
    count_unreached(scan.found);
    show_store_failure(format_text("Error opening %s! (MSGBASE returned NULL-handle)", entry.path.c_str()));
    return;
  }
  transfer_personal(area, scan.found, entry);
  if (area->ops.close_area(area) == -1) {
    show_store_failure(format_text("Error closing Area %s!", entry.tag.c_str()));
  }
}

void scan_for_personal_mail(const AreaEntry& entry) {
  PersonalScan scan;
  format_of_type(entry.type).scan_personal(entry.path, personal_scan_request(), scan);
  report_scan(entry, scan);
  if (!scan.found.empty()) transfer_found(entry, scan);
}

void scan_chosen_areas(std::vector<AreaEntry>& areas) {
  if (!settings.echotoss_path.empty()) {
    scan_echotoss_log(areas);
  } else {
    scan_area_list(areas);
  }
}

}  // namespace

PersonalScanRequest personal_scan_request() {
  PersonalScanRequest request;
  for (const NameEntry& name : settings.names) request.names.push_back(name.name);
  request.from_lastread = settings.scan_from != SCAN_FROM_ALL;
  request.lastread_user = settings.lastread_user;
  request.read_only = settings.dry_run;
  return request;
}

void scan_areas(std::vector<AreaEntry>& areas) {
  if (settings.dry_run) {
    scan_chosen_areas(areas);
    return;
  }
  take_run_lock();
  hold_personal_area();
  scan_chosen_areas(areas);
  if (!hit_list.empty()) write_summary();
  if (!release_personal_area()) show_store_failure("Error closing TAVO area!");
  release_run_lock();
}

void scan_area_list(std::vector<AreaEntry>& areas) {
  for (AreaEntry& entry : areas) scan_area(entry);
}

void scan_echotoss_log(std::vector<AreaEntry>& areas) {
  const std::string& path = settings.echotoss_path;
  int error = 0;
  std::unique_ptr<LineReader> reader = open_line_reader(path, &error);
  if (reader == nullptr) {
    show_failure(format_text("Can't open %s!", path.c_str()), system_cause(error, path));
  } else {
    show_activity(format_text("Scanning areas found in %s", path.c_str()));
    while (std::optional<std::string_view> line = next_line(*reader)) {
      const std::string tag = echotoss_tag(*line);
      if (tag.empty()) continue;
      if (AreaEntry* entry = find_area(areas, tag)) {
        scan_area(*entry, true);
      } else {
        show_activity(format_text("Unknown area: %s", tag.c_str()));
      }
    }
    close_line_reader(reader);
  }
  for (AreaEntry& entry : areas) {
    if ((entry.flags & AREA_FORCED) && !(entry.flags & AREA_SCANNED)) scan_area(entry);
  }
}

std::string echotoss_tag(std::string_view line) {
  std::string tag(trim(line));
  return tag.size() < 3 ? std::string() : tag;
}

AreaEntry* find_area(std::vector<AreaEntry>& areas, std::string_view tag) {
  const std::string wanted(tag);
  for (AreaEntry& entry : areas) {
    if (equal_nocase(entry.tag, wanted)) return &entry;
  }
  return nullptr;
}

AreaAction area_action(const AreaEntry& entry, bool named) {
  if (entry.flags & AREA_PASSTHRU) return AreaAction::passthru;
  if (entry.flags & AREA_EXCLUDED) return (entry.flags & AREA_DUPE) ? AreaAction::dupe : AreaAction::excluded;
  // Netmail is the sysop's own mail already: its areas are looked through
  // only when asked for.
  if ((entry.flags & AREA_NETMAIL) && !(entry.flags & AREA_FORCED) && !named) return AreaAction::netmail;
  if (is_personal_area(entry)) return AreaAction::personal;
  return AreaAction::scan;
}

void scan_area(AreaEntry& entry, bool named) {
  CurrentArea current(entry.tag);
  if (entry.flags & AREA_SCANNED) {
    show_scan_status(area_line(entry.tag, "Already Scanned, skipping.."), true);
    return;
  }
  entry.flags |= AREA_SCANNED;
  const char* skipping = nullptr;
  switch (area_action(entry, named)) {
    case AreaAction::passthru:
      skipping = "Passthru, skipping..";
      break;
    case AreaAction::excluded:
    case AreaAction::dupe:
      skipping = "Excluded, skipping..";
      break;
    case AreaAction::netmail:
      skipping = "Netmail, skipping..";
      break;
    case AreaAction::personal:
      skipping = "Personal area, skipping..";
      break;
    case AreaAction::scan:
      break;
  }
  if (skipping != nullptr) {
    show_scan_status(area_line(entry.tag, skipping), true);
    return;
  }
  show_scan_status(area_line(entry.tag, ""), true);
  scan_for_personal_mail(entry);
}

}  // namespace tavo
