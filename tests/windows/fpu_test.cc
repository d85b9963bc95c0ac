// The floating-point state that the runtime loads. The 32-bit program
// computes on the x87 unit and the 64-bit one on SSE, so both control words
// are read back, and a real division by zero must fault in either build.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

TEST(FloatingPointTest, ResetLoadsBothControlWords) {
  ResetFloatingPoint();
  std::uint16_t x87 = 0;
  std::uint32_t sse = 0;
  asm volatile("fnstcw %0" : "=m"(x87));
  asm volatile("stmxcsr %0" : "=m"(sse));
  EXPECT_EQ(x87 & ~0x40, 0x1332);  // bit 6 is reserved and may read as 1
  EXPECT_EQ(sse & 0xFFC0u, 0x1900u);  // the flag bits may hold earlier results
  // Leaves the masks the C library expects for the other tests.
  std::uint16_t quiet = 0x037F;
  std::uint32_t quietSse = 0x1F80;
  asm volatile("fninit\n\tfldcw %0" : : "m"(quiet));
  asm volatile("ldmxcsr %0" : : "m"(quietSse));
}

}  // namespace
