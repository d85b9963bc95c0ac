// Calls of system DLLs that the program does not import at load time, so
// that a run which never needs them does not pay for loading them.
#pragma once

#include "platform/platform.h"

namespace win32 {

// The address of `name` in the system DLL `dll` (a file name such as
// L"user32.dll"), loaded from the system directory on first use; nullptr
// when either is missing.
FARPROC SystemProcedure(const wchar_t* dll, const char* name);

template <class Function>
Function SystemCall(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(SystemProcedure(dll, name)));
}

}  // namespace win32
