// The Windows calls under console output and the heap, gathered in one table
// so that the runtime's tests can record or fail any of them against either
// backend. The product never changes the table; every entry starts as the
// platform's own call of the same name.
#pragma once

#include "platform/platform.h"

namespace platform {

struct WindowsCalls {
  decltype(&::GetStdHandle) GetStdHandle;
  decltype(&::GetFileType) GetFileType;
  decltype(&::WriteFile) WriteFile;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::GetProcessHeap) GetProcessHeap;
  decltype(&::HeapAlloc) HeapAlloc;
  decltype(&::HeapFree) HeapFree;
};

extern WindowsCalls calls;

}  // namespace platform
