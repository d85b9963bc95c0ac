// Settings of the process that must hold before the program runs; compiled
// into every program that links the platform, and run before main.
#include "platform/platform.h"
#include "platform/win32/copy_internal.h"

namespace {

// Room that a stack overflow leaves for the failure report.
constexpr ULONG kStackGuarantee = 64 * 1024;

// Every DLL loaded from now on (advapi32 and user32 on demand, and the
// DLLs those need in turn) comes from the system directory only, never from
// the program's folder or the current directory, where anyone who can write
// there could place one. Windows before 8 has the call only with update
// KB2533623, so it is looked up.
void SearchSystemDirectoryOnly() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDirectories>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set != nullptr) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

__attribute__((constructor)) void PrepareProcess() {
  SearchSystemDirectoryOnly();
  // No critical-error, fault or open-file dialog may ever stop a batch file.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
  // An interrupted run ends as Windows ends one, never with 0 to 4.
  win32::InstallInterruptHandler();
}

}  // namespace
