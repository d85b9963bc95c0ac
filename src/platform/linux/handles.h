// How the POSIX layer packs a descriptor into a HANDLE. Descriptor 0 must not
// become the null handle, so the value is shifted by one.
#pragma once

#include <cstdint>

#include "platform/platform.h"

inline HANDLE HandleFromFd(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

inline int FdFromHandle(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}
