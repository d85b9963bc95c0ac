#include "runtime/memory.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/platform.h"
#include "platform/windows_calls.h"
#include "runtime/errors.h"

namespace {

// Keeps the caller's block aligned as the heap's own blocks are.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  std::size_t size;
  std::uintptr_t cookie;  // kCookie mixed with the block's address; 0 once released
};

constexpr std::uintptr_t kCookie = static_cast<std::uintptr_t>(0x7A3D5C91E4B2F068ull);

HANDLE runtimeHeap = nullptr;

std::uintptr_t CookieOf(const void* block) {
  return kCookie ^ reinterpret_cast<std::uintptr_t>(block);
}

// Null when the request cannot be met.
void* TryGetMem(std::size_t size) {
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  if (runtimeHeap == nullptr) runtimeHeap = platform::calls.GetProcessHeap();
  auto* header =
      static_cast<BlockHeader*>(platform::calls.HeapAlloc(runtimeHeap, 0, sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  void* block = header + 1;
  header->size = size;
  header->cookie = CookieOf(block);
  return block;
}

void* GetMem(std::size_t size, void* caller) {
  void* block = TryGetMem(size);
  if (block == nullptr) RaiseRuntimeError(kRuntimeErrorOutOfMemory, caller);
  return block;
}

// Reads the header of a block that may already be released, or of no block
// at all: that is how a second or a wrong release is told. AddressSanitizer
// would stop at that read before the runtime could report it.
// The header's memory itself may be gone: the heap may hand a released
// block's pages back to the system.
__attribute__((no_sanitize("address"))) bool IsOwnBlock(const void* block) {
  if (reinterpret_cast<std::uintptr_t>(block) % alignof(BlockHeader) != 0) return false;
  if (IsBadReadPtr(static_cast<const BlockHeader*>(block) - 1, sizeof(BlockHeader))) return false;
  return (static_cast<const BlockHeader*>(block) - 1)->cookie == CookieOf(block);
}

void FreeMem(void* block, void* caller) {
  if (block == nullptr) return;
  if (!IsOwnBlock(block)) RaiseRuntimeError(kRuntimeErrorInvalidPointer, caller);
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  header->cookie = 0;  // a second release finds no cookie
  platform::calls.HeapFree(runtimeHeap, 0, header);
}

}  // namespace

void InitMemory() {
  if (runtimeHeap == nullptr) runtimeHeap = platform::calls.GetProcessHeap();
}

// Each operator passes its own return address: the place in the program
// that asked for the memory.
#define TANDREL_CALLER __builtin_return_address(0)

__attribute__((noinline)) void* operator new(std::size_t size) {
  return GetMem(size, TANDREL_CALLER);
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
  return GetMem(size, TANDREL_CALLER);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TryGetMem(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return TryGetMem(size);
}

__attribute__((noinline)) void operator delete(void* block) noexcept {
  FreeMem(block, TANDREL_CALLER);
}
__attribute__((noinline)) void operator delete[](void* block) noexcept {
  FreeMem(block, TANDREL_CALLER);
}
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept {
  FreeMem(block, TANDREL_CALLER);
}
__attribute__((noinline)) void operator delete[](void* block, std::size_t) noexcept {
  FreeMem(block, TANDREL_CALLER);
}
__attribute__((noinline)) void operator delete(void* block, const std::nothrow_t&) noexcept {
  FreeMem(block, TANDREL_CALLER);
}
__attribute__((noinline)) void operator delete[](void* block, const std::nothrow_t&) noexcept {
  FreeMem(block, TANDREL_CALLER);
}

#undef TANDREL_CALLER
