// The process heap, over the C library's allocator.
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/linux/calls.h"

namespace {

// Any non-null value: there is one heap.
char processHeap;

}  // namespace

HANDLE GetProcessHeap() { return &processHeap; }

void* HeapAlloc(HANDLE, DWORD, std::size_t bytes) {
  void* block = posix::calls.malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

BOOL HeapFree(HANDLE, DWORD, void* block) {
  posix::calls.free(block);
  return 1;
}

// msync answers ENOMEM for a range that is not wholly mapped, and reads
// nothing; on a private anonymous mapping it writes nothing back either.
BOOL IsBadReadPtr(const void* address, std::uintptr_t size) {
  if (size == 0) return 0;
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (start + size < start) return 1;
  const std::uintptr_t page = start & ~static_cast<std::uintptr_t>(0xFFF);
  return ::msync(reinterpret_cast<void*>(page), start + size - page, MS_ASYNC) != 0 &&
         errno == ENOMEM;
}
