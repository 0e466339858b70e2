// Shared pieces of the fuzz targets: a scratch directory that lives for the
// whole fuzzing process, whole-file writes, silencing the status output
// the configuration code prints, and a check that the heap stays bounded.
//
// The memory check compares the bytes the sanitizer allocator holds after
// an operation with what it held when the input arrived: a store that
// believes a length field from a damaged file and keeps a buffer of that
// size fails it. Single huge allocations freed at once are caught by
// running the target with -malloc_limit_mb (tools/fuzz does).
#pragma once

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavo::fuzz {

// Status lines go to stdout; libFuzzer reports on stderr.
inline void silence_stdout() {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

// One directory under $TMPDIR (or /tmp) for the process, removed at exit.
// The name is kept in static storage that outlives the exit handler.
inline const std::string& scratch_dir() {
  static char name[4096];
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(name, sizeof name, "%s/tavo-fuzz-XXXXXX", base && *base ? base : "/tmp");
    if (::mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(name, ignored);
    });
    return std::string(name);
  }();
  return path;
}

// Empties the scratch directory (files and directories alike).
inline void clear_scratch() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_dir(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// Fails the input when the heap grew by more than a fixed allowance plus a
// multiple of the input size since the guard was made.
class MemoryGuard {
 public:
  explicit MemoryGuard(size_t input_size)
      : start_(__sanitizer_get_current_allocated_bytes()),
        allowance_((size_t{4} << 20) + 64 * input_size) {}

  void check(const char* step) const {
    size_t now = __sanitizer_get_current_allocated_bytes();
    if (now > start_ && now - start_ > allowance_) {
      std::fprintf(stderr, "heap grew by %zu bytes after %s (allowed %zu)\n", now - start_, step,
                   allowance_);
      std::abort();
    }
  }

 private:
  size_t start_;
  size_t allowance_;
};

// Reads the input as a sequence of small fields.
class Input {
 public:
  Input(const uint8_t* data, size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  size_t size() const { return rest_.size(); }
  uint8_t byte() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | (uint32_t{u16()} << 16)); }
  // Up to `n` bytes.
  std::string_view take(size_t n) {
    std::string_view part = rest_.substr(0, n);
    rest_.remove_prefix(part.size());
    return part;
  }
  std::string_view rest() {
    std::string_view all = rest_;
    rest_ = {};
    return all;
  }

 private:
  std::string_view rest_;
};

}  // namespace tavo::fuzz
