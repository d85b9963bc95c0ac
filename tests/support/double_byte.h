// The program-wide double-byte facts (DoubleByteSystem, LeadByteSet), saved
// for the life of a scope and put back at its end; in between a test may
// set the lead bytes of Shift-JIS, as InitLeadByteSet would under such a
// locale, or let the start steps write them.
#pragma once

#include <bitset>

#include "runtime/paths.h"

namespace test {

class ScopedDoubleByte {
 public:
  ScopedDoubleByte() = default;
  // true: Shift-JIS (lead bytes 81-9F and E0-FC); false: a single-byte system.
  explicit ScopedDoubleByte(bool shiftJis) {
    DoubleByteSystem = shiftJis;
    LeadByteSet.reset();
    if (!shiftJis) return;
    for (int byte = 0x81; byte <= 0x9F; ++byte) LeadByteSet.set(byte);
    for (int byte = 0xE0; byte <= 0xFC; ++byte) LeadByteSet.set(byte);
  }
  ScopedDoubleByte(const ScopedDoubleByte&) = delete;
  ScopedDoubleByte& operator=(const ScopedDoubleByte&) = delete;
  ~ScopedDoubleByte() {
    DoubleByteSystem = savedSystem_;
    LeadByteSet = savedSet_;
  }

 private:
  bool savedSystem_ = DoubleByteSystem;
  std::bitset<256> savedSet_ = LeadByteSet;
};

}  // namespace test
