// Linked into vazuz_nolock only: the program as it runs where a file
// system keeps no locks (as some network file systems do). With
// TAVO_NO_LOCKS_ON=TEXT in the environment, every record lock request on
// a file whose path ends in TEXT fails with ENOLCK; every other fcntl call
// goes through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using FcntlCall = int (*)(int, int, ...);

bool is_lock_request(int cmd) {
  return cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_SETLK || cmd == F_SETLKW;
}

bool refused(int fd) {
  const char* tail = std::getenv("TAVO_NO_LOCKS_ON");
  if (tail == nullptr || *tail == '\0') return false;
  char target[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0) return false;
  std::string_view path(target, static_cast<size_t>(n));
  return path.ends_with(tail);
}

int forward(const char* name, int fd, int cmd, void* arg) {
  auto real = reinterpret_cast<FcntlCall>(::dlsym(RTLD_NEXT, name));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, cmd, arg);
}

int fake_fcntl(const char* name, int fd, int cmd, void* arg) {
  if (is_lock_request(cmd) && refused(fd)) {
    errno = ENOLCK;
    return -1;
  }
  return forward(name, fd, cmd, arg);
}

}  // namespace

// Every fcntl command takes at most one argument, an int or a pointer,
// which travels in the same place.
extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return fake_fcntl("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return fake_fcntl("fcntl64", fd, cmd, arg);
}
