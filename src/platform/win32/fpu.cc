// The floating-point control state the runtime starts with. The 32-bit
// program computes on the x87 unit, the 64-bit one on SSE; both are loaded,
// so that the same faults are raised in either build.
#include <cstdint>

#include "platform/platform.h"

namespace {

// x87: invalid operation, division by zero and overflow unmasked; denormal,
// underflow and precision masked; 64-bit precision, round to nearest.
constexpr std::uint16_t kFpuControlWord = 0x1332;
// The same choice for SSE.
constexpr std::uint32_t kSseControl = 0x1900;

}  // namespace

void ResetFloatingPoint() {
  std::uint16_t control = kFpuControlWord;
  asm volatile("fninit\n\tfldcw %0" : : "m"(control));
#if defined(__i386__)
  // A 32-bit Windows may run on a processor without SSE.
  if (!__builtin_cpu_supports("sse")) return;
#endif
  std::uint32_t sseControl = kSseControl;
  asm volatile("ldmxcsr %0" : : "m"(sseControl));
}
