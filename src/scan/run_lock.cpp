// Taking and holding the run lock (see run_lock.h).
#include "scan/run_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "config/settings.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "report/fatal.h"
#include "report/status.h"
#include "scan/scan_text.h"

namespace tavo {

namespace {

constexpr std::chrono::seconds RUN_LOCK_WAIT{10};
constexpr std::chrono::milliseconds RUN_LOCK_RETRY{100};

File run_lock;

// The errors of a lock another process holds; any other means the file
// system cannot lock at all.
bool held_elsewhere(int err) { return err == EAGAIN || err == EACCES; }

// A lock file that cannot be had leaves the personal area unusable.
File open_lock_file(const std::string& path) {
  File file = File::open(path, OpenMode::create, OPEN_NO_FOLLOW | OPEN_REGULAR_ONLY);
  if (!file.is_open()) {
    show_activity(format_text("Can't open lock file! (%s: %s)", path.c_str(), error_text(file.error()).c_str()));
    fatal_error(format_text("Error opening local area (%s)!", settings.personal_area_path.c_str()));
  }
  return file;
}

}  // namespace

std::string run_lock_path(const std::string& personal_path) {
  return resolve_case(personal_path + ".lck");
}

void take_run_lock() {
  // Without a personal area named there is no place for the lock file.
  if (settings.personal_area_path.empty()) return;
  const std::string path = run_lock_path(settings.personal_area_path);
  File file = open_lock_file(path);
  const auto give_up = std::chrono::steady_clock::now() + RUN_LOCK_WAIT;
  bool waiting = false;
  while (!file.try_lock(0, 0)) {
    if (!held_elsewhere(file.error())) {
      show_activity(format_text("No run lock, file system has no locks! (%s)", path.c_str()));
      return;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      fatal_error(format_text("Another run is in progress! (%s)", path.c_str()));
    }
    if (!waiting) show_activity("Another run is in progress, waiting..");
    waiting = true;
    std::this_thread::sleep_for(RUN_LOCK_RETRY);
  }
  run_lock = std::move(file);
}

void release_run_lock() { run_lock.close(); }

}  // namespace tavo
