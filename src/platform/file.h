// RAII file handle over POSIX descriptors: the one place the program reads,
// writes, seeks, flushes and locks files.
//
// Reads and writes loop until every byte is moved and retry on EINTR; a
// short count means end of file (read) or a failed write (the count says
// how many bytes did reach the file). Descriptors carry O_CLOEXEC. No file
// is ever opened with a sharing restriction: other programs (tossers,
// readers) keep every access to the files we have open.
//
// Locks are open-file-description locks (F_OFD_SETLK). A classic fcntl
// lock is dropped when the process closes *any* descriptor of the file; an
// OFD lock is dropped only when the last descriptor of its own open file
// description is closed, and it still conflicts with the classic fcntl
// locks of other programs. A lock is tried once, without waiting: how
// long to wait for one, and what to say meanwhile, is the caller's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavo {

enum class OpenMode {
  read,             // existing file, read only
  read_write,       // existing file, read and write
  create,           // read and write; created (mode 0644 less umask) when missing
  create_new,       // read and write; fails when the file exists
  create_truncate,  // read and write; created when missing, emptied when present
  append,           // write at the end; created when missing, never truncated
};

// Options of File::open, or-ed together.
constexpr unsigned OPEN_NO_FOLLOW = 1;     // a symbolic link as the last component fails (ELOOP)
constexpr unsigned OPEN_REGULAR_ONLY = 2;  // anything but a regular file fails (EINVAL)

// What tells one file from another, and its length, at one moment.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path`; on failure the returned File is not open and error() holds
  // errno. The open itself never waits: a named pipe without a writer opens
  // at once (read) or fails with ENXIO (write), and OPEN_REGULAR_ONLY turns
  // it away.
  static File open(const std::string& path, OpenMode mode, unsigned options = 0);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int error() const { return error_; }

  // Sequential I/O at the file offset. read() returns the bytes read (fewer
  // only at end of file) or -1; write() returns the bytes written, which is
  // fewer than `size` only when the write failed (error() tells why).
  long read(void* buffer, size_t size);
  long write(const void* buffer, size_t size);

  // Positional I/O, leaving the file offset alone.
  long read_at(uint64_t offset, void* buffer, size_t size);
  // One positional read system call (retried on EINTR): for a regular
  // file the count falls short only where the file ends, so the end needs
  // no second call to confirm it. For the small reads of a scan.
  long read_once_at(uint64_t offset, void* buffer, size_t size);
  long write_at(uint64_t offset, const void* buffer, size_t size);

  // Returns the new offset, or -1.
  int64_t seek(uint64_t offset);
  int64_t seek_end();
  int64_t tell();
  // The file's length in bytes, or -1.
  int64_t size();
  // Device, inode and length of the open file; nullopt when fstat fails.
  std::optional<FileIdentity> identity();
  // The identity an open with OPEN_REGULAR_ONLY found (the check costs
  // that fstat anyway); nullopt for a file opened without the option.
  const std::optional<FileIdentity>& identity_at_open() const { return identity_at_open_; }
  // Device and inode of the open file (they stay what they were), from the
  // open where it measured the file, else from an fstat now; the length is
  // that of the moment it was measured.
  std::optional<FileIdentity> known_identity();
  bool truncate(uint64_t length);
  // Takes the disk space of `length` bytes from `offset` now, growing the
  // file to their end when it is shorter, so that later writes there cannot
  // run out of space. The bytes in the file keep their values; new ones
  // read as zeros. Where the file system cannot reserve space, a zero is
  // written at the last byte instead when the file does not reach it yet.
  bool reserve(uint64_t offset, uint64_t length);
  // Writes the file's data through to the disk.
  bool flush_to_disk();

  // Exclusive lock on `length` bytes from `offset` (length 0: to the end
  // of the file and beyond), tried once. False when another holder has it.
  bool try_lock(uint64_t offset, uint64_t length);
  bool unlock(uint64_t offset, uint64_t length);

  bool close();

 private:
  explicit File(int fd) : fd_(fd) {}
  bool set_error(int err);
  template <typename Step>
  long transfer(size_t size, bool writing, Step step);

  int fd_ = -1;
  int error_ = 0;
  std::optional<FileIdentity> identity_at_open_;
};

// The text of an errno value, for messages.
std::string error_text(int err);

}  // namespace tavo
