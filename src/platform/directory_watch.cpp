// The directory watch over inotify (see directory_watch.h).
#include "platform/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace tavo {

// Keeps one inotify descriptor in fd_, with -1 as the inactive state that failed starts, stopped
// watches and moved-from objects share. start puts a single watch on a new descriptor and collect
// drains its pending events into names. When the names can no longer be complete, the descriptor
// is closed, so later calls return false.
DirectoryWatch::~DirectoryWatch() { stop(); }

DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&& other) noexcept {
  if (this != &other) {
    stop();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void DirectoryWatch::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DirectoryWatch DirectoryWatch::start(const std::string& directory) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return DirectoryWatch();
  DirectoryWatch watch(fd);
  if (::inotify_add_watch(fd, directory.empty() ? "." : directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    watch.stop();
  }
  return watch;
}

bool DirectoryWatch::collect(std::vector<std::string>& names) {
  if (fd_ < 0) return false;
  // The kernel hands out whole events only, as many as fit: a read that
  // leaves room for the largest event has taken everything pending.
  constexpr size_t LARGEST_EVENT = sizeof(struct inotify_event) + NAME_MAX + 1;
  alignas(struct inotify_event) char buffer[16 * LARGEST_EVENT];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      stop();
      return false;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      struct inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // The queue overflowed and events were dropped, or the kernel took the watch away. Names
      // appended before this event stay in `names`.
      if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
        stop();
        return false;
      }
      const char* name = buffer + at + sizeof event;
      // The kernel pads the name with zero bytes, and event.len counts the padding.
      if (event.len > 0) names.emplace_back(name, strnlen(name, event.len));
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
    // With NAME_MAX 255 an event takes at most 272 bytes of the 4352: a read of 4080 or fewer had
    // room for another, so none was waiting.
    if (static_cast<size_t>(n) + LARGEST_EVENT <= sizeof buffer) return true;
  }
}

}  // namespace tavo
