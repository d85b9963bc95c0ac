// The process heap, over the C library's allocator.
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
