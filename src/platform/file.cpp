// POSIX implementation of File. errno is translated in error_text() only.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory_cache.h"
#include "platform/fault_hooks.h"

namespace tavo {

namespace {

// Each File owns one POSIX descriptor, released by close(), the destructor or a move assignment.
// open turns the mode into flags, tells the run's directory cache of a file it may have created,
// and can check and measure what it opened. The looping reads and writes pass transfer a lambda
// that makes one system call; transfer keeps the count and the retries. Failures leave an errno in
// error_, which a later success does not clear, so it means something only after a call that
// failed.
int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::read: return O_RDONLY;
    case OpenMode::read_write: return O_RDWR;
    case OpenMode::create: return O_RDWR | O_CREAT;
    case OpenMode::create_new: return O_RDWR | O_CREAT | O_EXCL;
    case OpenMode::create_truncate: return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::append: return O_WRONLY | O_APPEND | O_CREAT;
  }
  return O_RDONLY;
}

// One lock request on an open file description; F_OFD_SETLK needs l_pid 0.
bool ofd_lock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;
  // A range locked by another holder fails at once instead of waiting, and ends the loop like
  // other errors. errno is left as it is for try_lock and unlock to record.
  while (fcntl(fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_), error_(other.error_), identity_at_open_(other.identity_at_open_) {
  // Without this both destructors would close the same descriptor.
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Closing comes first, so an error it records is replaced by the one taken from `other`.
    close();
    fd_ = other.fd_;
    error_ = other.error_;
    identity_at_open_ = other.identity_at_open_;
    other.fd_ = -1;
  }
  return *this;
}

File File::open(const std::string& path, OpenMode mode, unsigned options) {
  // O_NONBLOCK only keeps the open of a named pipe from waiting; regular
  // files ignore it.
  int flags = open_flags(mode) | O_CLOEXEC | O_NONBLOCK;
  if (options & OPEN_NO_FOLLOW) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  // From here the descriptor has an owner, so each return below either hands it on or closes it.
  File file(fd);
  if (fd < 0) {
    file.error_ = errno;
    return file;
  }
  // A file it may have made goes into the run's listing of its directory.
  if (flags & O_CREAT) run_directory_cache().note_made(path, ListedType::regular);
  // The check is made on the descriptor, not the path, so it holds for the very file opened even
  // if the name is given to another meanwhile.
  if (options & OPEN_REGULAR_ONLY) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      file.close();
      // Set after close(), which may record an error of its own. `info` starts zeroed, so a failed
      // fstat ends as EINVAL too.
      file.error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      return file;
    }
    file.identity_at_open_ = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                                          static_cast<uint64_t>(info.st_size)};
  }
  return file;
}

std::optional<FileIdentity> File::known_identity() {
  // The fd_ test matters for a moved-from File, which still has its old identity_at_open_: it goes
  // on to identity() and gets EBADF.
  return fd_ >= 0 && identity_at_open_ ? identity_at_open_ : identity();
}

std::optional<FileIdentity> File::identity() {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    set_error(fd_ < 0 ? EBADF : errno);
    return std::nullopt;
  }
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<uint64_t>(info.st_size)};
}

// Returns false so that a failing bool method can record the error and return in one statement.
bool File::set_error(int err) {
  error_ = err;
  return false;
}

// Moves `size` bytes with `step` (one read or write system call for the
// bytes from `done` on) until all are moved, retrying on EINTR. A read stops
// early at end of file; a write stops at the first failure, with error()
// telling why. Returns the bytes moved, or -1 for a failed read.
template <typename Step>
long File::transfer(size_t size, bool writing, Step step) {
  size_t done = 0;
  while (done < size) {
    // Called before each system call, retries included, so one large write can pass the hook
    // several times.
    if (writing) fault_hook_before_write();
    ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      set_error(errno);
      // Bytes read before the failure are not reported, though they are in the buffer and, for
      // read(), the file offset has moved past them.
      if (!writing) return -1;
      break;
    }
    if (n == 0) {
      // A write that moves nothing sets no errno; recording ENOSPC keeps the short count explained
      // and ends a loop that would otherwise spin.
      if (writing) set_error(ENOSPC);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long File::read(void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  return transfer(size, false, [&](size_t done) { return ::read(fd_, bytes + done, size - done); });
}

long File::write(const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return transfer(size, true, [&](size_t done) { return ::write(fd_, bytes + done, size - done); });
}

long File::read_at(uint64_t offset, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  return transfer(size, false, [&](size_t done) {
    return ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
  });
}

// Does not go through transfer, so a short count is returned as it comes.
long File::read_once_at(uint64_t offset, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) set_error(errno);
  return static_cast<long>(n);
}

// Linux ignores the offset of pwrite on a descriptor opened with O_APPEND and writes at the end,
// so this needs a mode other than append.
long File::write_at(uint64_t offset, const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return transfer(size, true, [&](size_t done) {
    return ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
  });
}

int64_t File::seek(uint64_t offset) {
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) set_error(errno);
  return at;
}

int64_t File::seek_end() {
  off_t at = ::lseek(fd_, 0, SEEK_END);
  if (at < 0) set_error(errno);
  return at;
}

int64_t File::tell() {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) set_error(errno);
  return at;
}

int64_t File::size() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    set_error(errno);
    return -1;
  }
  return info.st_size;
}

bool File::truncate(uint64_t length) {
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return set_error(errno);
  }
  return true;
}

bool File::reserve(uint64_t offset, uint64_t length) {
  // posix_fallocate rejects a length of 0 with EINVAL.
  if (length == 0) return true;
  fault_hook_before_write();
  int err;
  do {
    // The error comes back as the return value, not in errno.
    err = ::posix_fallocate(fd_, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (err == EINTR);
  if (err == 0) return true;
  if (err != EOPNOTSUPP) return set_error(err);
  int64_t current = size();
  if (current < 0) return false;
  // For a file of 100 bytes, offset 40 and length 50 end at 90 and nothing is written, which
  // protects the data there; offset 80 and length 50 end at 130, so one zero goes to byte 129 and
  // the gap reads as zeros.
  if (static_cast<uint64_t>(current) >= offset + length) return true;
  const uint8_t zero = 0;
  return write_at(offset + length - 1, &zero, 1) == 1;
}

bool File::flush_to_disk() {
  if (::fsync(fd_) != 0) return set_error(errno);
  return true;
}

// An exclusive lock needs a descriptor open for writing; on one opened with OpenMode::read it
// fails with EBADF.
bool File::try_lock(uint64_t offset, uint64_t length) {
  if (!ofd_lock(fd_, F_WRLCK, offset, length)) return set_error(errno);
  return true;
}

bool File::unlock(uint64_t offset, uint64_t length) {
  if (!ofd_lock(fd_, F_UNLCK, offset, length)) return set_error(errno);
  return true;
}

bool File::close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  // Cleared before the close, so that a second close() or the destructor cannot close a descriptor
  // that has since been given the same number.
  fd_ = -1;
  identity_at_open_.reset();
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  if (::close(fd) != 0) return set_error(errno);
  return true;
}

std::string error_text(int err) { return std::strerror(err); }

}  // namespace tavo
