// The program's heap inside conventional memory, as the run-time keeps it: blocks are
// allocated and freed with their size; a request it cannot satisfy is run-time error 203.
#pragma once
#include <cstdint>

namespace pc {

constexpr std::uint32_t kDefaultHeapBytes = 450 * 1024;

// Allocates size bytes (rounded up to 8) from the heap; ends the program with run-time
// error 203 when no free block is large enough. A size of 0 gives a null pointer.
void* GetMem(std::uint32_t size);
// Frees a block given by GetMem with the size it was allocated with. Null is ignored.
void FreeMem(void* p, std::uint32_t size);
std::uint32_t MemAvail();  // free bytes in all
std::uint32_t MaxAvail();  // largest free block

// Power-on: the whole heap free, capacity bytes from kHeapStart.
void ResetHeap(std::uint32_t capacity = kDefaultHeapBytes);

}  // namespace pc
