#include "runtime/memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/platform.h"
#include "platform/windows_calls.h"
#include "runtime/errors.h"

namespace {

HANDLE runtimeHeap = nullptr;

// The table below and the heap's own arena are one thread's at a time:
// blocks are taken and given back from more than one (a copy's watch
// thread, a console's control handler, the tests' threads). A thread that
// already holds the lock, as when a fault inside the heap is reported, goes
// on without it rather than wait for itself.
std::atomic_flag heapHeld;  // clear from the start, as every atomic_flag is since C++20
thread_local bool heapHeldHere = false;

class BlockTableLock {
 public:
  BlockTableLock() : taken_(!heapHeldHere) {
    if (!taken_) return;
    while (heapHeld.test_and_set(std::memory_order_acquire)) {
    }
    heapHeldHere = true;
  }
  ~BlockTableLock() { Release(); }
  void Release() {
    if (!taken_) return;
    taken_ = false;
    heapHeldHere = false;
    heapHeld.clear(std::memory_order_release);
  }
  BlockTableLock(const BlockTableLock&) = delete;
  BlockTableLock& operator=(const BlockTableLock&) = delete;

 private:
  bool taken_;
};

// The blocks handed out and not yet released, as a set of addresses (open
// addressing, linear probing), so that a release is checked without reading
// the block: a second or a wrong release may name memory that is no longer
// there, and no system call is needed to tell. The first table lives here;
// a larger one comes from the heap itself, never more than half full.
constexpr std::size_t kFirstSlots = 64;
const void* firstSlots[kFirstSlots];
const void** slots = firstSlots;
std::size_t slotMask = kFirstSlots - 1;
std::size_t liveBlocks = 0;

std::size_t HomeSlot(const void* block, std::size_t mask) {
  // Blocks are aligned: the low bits say nothing, the multiply spreads the rest.
  const std::uint64_t key = reinterpret_cast<std::uintptr_t>(block);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

void PlaceIn(const void** table, std::size_t mask, const void* block) {
  std::size_t slot = HomeSlot(block, mask);
  while (table[slot] != nullptr) slot = (slot + 1) & mask;
  table[slot] = block;
}

// False when the table must grow and the heap has no room for it.
bool MakeRoomForOneMore() {
  if ((liveBlocks + 1) * 2 <= slotMask + 1) return true;
  const std::size_t count = (slotMask + 1) * 2;
  auto** table =
      static_cast<const void**>(platform::calls.HeapAlloc(runtimeHeap, 0, count * sizeof(void*)));
  if (table == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) table[i] = nullptr;
  for (std::size_t i = 0; i <= slotMask; ++i) {
    if (slots[i] != nullptr) PlaceIn(table, count - 1, slots[i]);
  }
  if (slots != firstSlots) platform::calls.HeapFree(runtimeHeap, 0, slots);
  slots = table;
  slotMask = count - 1;
  return true;
}

// False when the block is not a live one.
bool Forget(const void* block) {
  std::size_t slot = HomeSlot(block, slotMask);
  while (slots[slot] != block) {
    if (slots[slot] == nullptr) return false;
    slot = (slot + 1) & slotMask;
  }
  // Moves back every later entry of the run that the gap would cut off
  // from its home slot.
  std::size_t gap = slot;
  for (std::size_t next = (gap + 1) & slotMask; slots[next] != nullptr;
       next = (next + 1) & slotMask) {
    const std::size_t home = HomeSlot(slots[next], slotMask);
    if (((next - home) & slotMask) >= ((next - gap) & slotMask)) {
      slots[gap] = slots[next];
      gap = next;
    }
  }
  slots[gap] = nullptr;
  --liveBlocks;
  return true;
}

// Null when the request cannot be met.
void* TryGetMem(std::size_t size) {
  if (runtimeHeap == nullptr) runtimeHeap = platform::calls.GetProcessHeap();
  if (!MakeRoomForOneMore()) return nullptr;
  void* block = platform::calls.HeapAlloc(runtimeHeap, 0, size);
  if (block == nullptr) return nullptr;
  PlaceIn(slots, slotMask, block);
  ++liveBlocks;
  return block;
}

void* GetMem(std::size_t size, void* caller) {
  BlockTableLock lock;
  void* block = TryGetMem(size);
  lock.Release();
  if (block == nullptr) RaiseRuntimeError(kRuntimeErrorOutOfMemory, caller);
  return block;
}

void FreeMem(void* block, void* caller) {
  if (block == nullptr) return;
  BlockTableLock lock;
  if (!Forget(block)) {
    lock.Release();
    RaiseRuntimeError(kRuntimeErrorInvalidPointer, caller);
  }
  platform::calls.HeapFree(runtimeHeap, 0, block);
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  BlockTableLock lock;
  return TryGetMem(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  BlockTableLock lock;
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
