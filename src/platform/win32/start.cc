// Settings of the process that must hold before the program runs; compiled
// into every program that links the platform, and run before main.
#include "platform/platform.h"
#include "platform/win32/copy_internal.h"

namespace {

// Room that a stack overflow leaves for the failure report.
constexpr ULONG kStackGuarantee = 64 * 1024;

__attribute__((constructor)) void PrepareProcess() {
  // No critical-error, fault or open-file dialog may ever stop a batch file.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
  // An interrupted run ends as Windows ends one, never with 0 to 4.
  win32::InstallInterruptHandler();
}

}  // namespace
