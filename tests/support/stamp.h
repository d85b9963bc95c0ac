// A packed stamp spelled out from its fields: date word high, time word
// low, seconds in two-second steps.
#pragma once

#include <cstdint>

#include "runtime/files.h"

namespace test {

constexpr TFileStamp Stamp(int year, int month, int day, int hour = 0, int minute = 0,
                           int second = 0) {
  return static_cast<TFileStamp>(
      (static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
      static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2)));
}

}  // namespace test
