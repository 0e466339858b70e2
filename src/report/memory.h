// Running out of memory ends the run through fatal_error.
//
// Every ordinary allocation (strings, vectors, records) goes through
// operator new; install_memory_handler() makes its failure end the run
// with "Not enough memory!!". Raw blocks whose size comes from outside
// (a file's length) are taken with alloc_or_fail or, zero-filled, with
// calloc_or_fail, which ends the run with "Not enough memory!".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tavo {

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
using MemoryBlock = std::unique_ptr<uint8_t[], FreeBlock>;

// Sets the new-handler and keeps a small reserve that it gives back before
// reporting, so that the report itself has memory to work with.
void install_memory_handler();

// A block of `size` bytes (contents undefined); the run ends with
// "Not enough memory!!" when none is to be had.
MemoryBlock alloc_or_fail(size_t size);
// A zero-filled block of count * size bytes; the run ends with
// "Not enough memory!" when none is to be had or the product overflows.
MemoryBlock calloc_or_fail(size_t count, size_t size);

}  // namespace tavo
