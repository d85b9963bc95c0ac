// The failures that the Linux and the Windows fault programs
// (tests/programs/failures.cc, tests/windows/programs/faults.cc) provoke
// alike, each by a real processor fault inside a started runtime.
#pragma once

#include <cstdint>
#include <string>

namespace fault_modes {

inline volatile int one = 1;
inline volatile int zero = 0;
inline volatile double zeroReal = 0.0;
inline void* volatile sink = nullptr;

__attribute__((noinline)) inline void ReadNull() {
  sink = reinterpret_cast<void*>(*static_cast<volatile int*>(sink));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) inline int Recurse(int depth) {
  volatile char frame[512];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[(depth + 1) % sizeof frame];
}
#pragma GCC diagnostic pop

// Provokes the failure that `mode` names, when it is one of those; false
// for any other mode. Returns only when the failure did not happen. The
// division by zero is meant to reach the processor, not the
// undefined-behaviour checks of the sanitizer build.
__attribute__((no_sanitize("integer-divide-by-zero"))) inline bool Provoke(
    const std::string& mode) {
  if (mode == "int-divide") {
    sink = reinterpret_cast<void*>(static_cast<std::intptr_t>(one / zero));
  } else if (mode == "float-divide") {
    volatile double result = 1.0 / zeroReal;
#if defined(__i386__)
    // The x87 unit raises a division by zero at the next x87 instruction
    // that waits for it. fwait is one on every processor, and the only one
    // at which QEMU's software emulation raises it.
    asm volatile("fwait");
#endif
    (void)result;
  } else if (mode == "stack-overflow") {
    Recurse(0);
  } else {
    return false;
  }
  return true;
}

}  // namespace fault_modes
