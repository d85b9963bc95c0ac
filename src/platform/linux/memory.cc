// The process heap: a small arena in the program's own data first, then the
// C library's allocator. A run that finds nothing to do needs about a dozen
// small blocks; taking them from the C library would start its allocator
// (break, metadata map, fresh pages far from everything else), which costs
// such a run more than all its own work.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/linux/calls.h"

namespace {

// Any non-null value: there is one heap.
char processHeap;

#if defined(__SANITIZE_ADDRESS__)
#define TANDREL_ARENA_BYTES 0  // every block where AddressSanitizer watches it
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDREL_ARENA_BYTES 0
#endif
#endif
#ifndef TANDREL_ARENA_BYTES
#define TANDREL_ARENA_BYTES 2048
#endif

constexpr std::size_t kArenaBytes = TANDREL_ARENA_BYTES;
constexpr std::size_t kArenaAlign = alignof(std::max_align_t);

alignas(kArenaAlign) unsigned char arena[kArenaBytes > 0 ? kArenaBytes : 1];
std::size_t arenaUsed = 0;
// The arena's last block, whose room a release gives back (a string that
// grows releases the block it had just taken).
unsigned char* lastArenaBlock = nullptr;

bool InArena(const void* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto start = reinterpret_cast<std::uintptr_t>(arena);
  return address >= start && address < start + kArenaBytes;
}

void* FromArena(std::size_t bytes) {
  if (bytes > kArenaBytes - arenaUsed) return nullptr;
  const std::size_t rounded =
      bytes == 0 ? kArenaAlign : (bytes + kArenaAlign - 1) & ~(kArenaAlign - 1);
  if (rounded > kArenaBytes - arenaUsed) return nullptr;
  lastArenaBlock = arena + arenaUsed;
  arenaUsed += rounded;
  return lastArenaBlock;
}

}  // namespace

HANDLE GetProcessHeap() { return &processHeap; }

void* HeapAlloc(HANDLE, DWORD, std::size_t bytes) {
  if (void* block = FromArena(bytes)) return block;
  void* block = posix::calls.malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

BOOL HeapFree(HANDLE, DWORD, void* block) {
  if (InArena(block)) {
    if (block == lastArenaBlock) {
      arenaUsed = static_cast<std::size_t>(lastArenaBlock - arena);
      lastArenaBlock = nullptr;
    }
    return 1;
  }
  posix::calls.free(block);
  return 1;
}
