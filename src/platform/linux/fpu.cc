// The floating-point control state the runtime starts with.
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
#if defined(__x86_64__) || defined(__i386__)
  std::uint16_t control = kFpuControlWord;
  std::uint32_t sseControl = kSseControl;
  asm volatile("fninit\n\tfldcw %0" : : "m"(control));
  asm volatile("ldmxcsr %0" : : "m"(sseControl));
#endif
}
