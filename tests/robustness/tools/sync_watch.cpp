// Linked into vazuz_syncwatch only: the program with a record of the calls
// that make its changes durable or final. With TAVO_SYNC_LOG=FILE in the
// environment, every fsync, rename and unlink it makes is appended to FILE
// as one line ("fsync PATH", "rename FROM TO", "unlink PATH") before it is
// passed on, so a test can check their order.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

void note(const std::string& line) {
  const char* log = std::getenv("TAVO_SYNC_LOG");
  if (log == nullptr || *log == '\0') return;
  const int saved = errno;
  int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string text = line + "\n";
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
  }
  errno = saved;
}

std::string path_of(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
}

std::string absolute(int dirfd, const char* path) {
  if (path[0] == '/') return path;
  if (dirfd == AT_FDCWD) {
    char here[4096];
    return std::string(::getcwd(here, sizeof here) ? here : "?") + "/" + path;
  }
  return path_of(dirfd) + "/" + path;
}

template <typename Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  note("fsync " + path_of(fd));
  return real<int (*)(int)>("fsync")(fd);
}

extern "C" int unlink(const char* path) {
  note("unlink " + absolute(AT_FDCWD, path));
  return real<int (*)(const char*)>("unlink")(path);
}

extern "C" int rename(const char* from, const char* to) {
  note("rename " + absolute(AT_FDCWD, from) + " " + absolute(AT_FDCWD, to));
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
  note("rename " + absolute(fromfd, from) + " " + absolute(tofd, to));
  return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromfd, from, tofd, to, flags);
}
