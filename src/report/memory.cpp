// Memory exhaustion handling: the new-handler and the two block allocators.
#include "report/memory.h"

#include <new>

#include "report/fatal.h"

namespace tavo {

namespace {

constexpr size_t RESERVE_SIZE = 64 * 1024;
MemoryBlock reserve;

// The reserve is given back first so that the report has room to run.
[[noreturn]] void report_exhaustion(const char* message) {
  reserve.reset();
  fatal_error(message);
}

void out_of_memory() {
  static bool reporting = false;
  if (reporting) std::_Exit(1);  // the report itself ran out: nothing more to do
  reporting = true;
  report_exhaustion("Not enough memory!!");
}

}  // namespace

void install_memory_handler() {
  if (!reserve) reserve.reset(static_cast<uint8_t*>(std::malloc(RESERVE_SIZE)));
  std::set_new_handler(out_of_memory);
}

MemoryBlock alloc_or_fail(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) report_exhaustion("Not enough memory!!");
  return MemoryBlock(static_cast<uint8_t*>(block));
}

MemoryBlock calloc_or_fail(size_t count, size_t size) {
  // The product is checked here so that an overflow is our report, not the
  // allocator's.
  if (size != 0 && count > SIZE_MAX / size) report_exhaustion("Not enough memory!");
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (block == nullptr) report_exhaustion("Not enough memory!");
  return MemoryBlock(static_cast<uint8_t*>(block));
}

}  // namespace tavo
