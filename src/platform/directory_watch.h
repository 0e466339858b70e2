// Watching one directory for names that appear in it.
//
// A store that lists a directory once and then adds files to it must not
// take a name another program has created since. Asking for every spelling
// a name could have costs a lookup each; a watch (inotify) instead reports
// every name created in or moved into the directory after it began, for
// one read of the pending events. A watch that cannot be had (no inotify,
// too many watches) or that lost events is not active, and the caller goes
// back to looking the names up. Only changes made through this machine's
// kernel are seen: on a network file system another machine's new files
// are not.
#pragma once

#include <string>
#include <vector>

namespace tavo {

class DirectoryWatch {
 public:
  DirectoryWatch() = default;
  ~DirectoryWatch();
  DirectoryWatch(DirectoryWatch&& other) noexcept;
  DirectoryWatch& operator=(DirectoryWatch&& other) noexcept;
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Begins watching `directory`; the result is not active when that fails.
  static DirectoryWatch start(const std::string& directory);

  bool active() const { return fd_ >= 0; }

  // Appends the names that appeared since the watch began or since the
  // last call. False when the watch is not active, or it lost events or
  // failed now (it is then no longer active): the caller cannot rely on it.
  bool collect(std::vector<std::string>& names);

 private:
  explicit DirectoryWatch(int fd) : fd_(fd) {}
  void stop();

  int fd_ = -1;
};

}  // namespace tavo
