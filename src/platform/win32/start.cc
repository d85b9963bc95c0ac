// Settings of the process that must hold before the program runs; compiled
// into every program that links the platform, and run before main.
#include "platform/platform.h"

namespace {

// Room that a stack overflow leaves for the failure report.
constexpr ULONG kStackGuarantee = 64 * 1024;

__attribute__((constructor)) void PrepareProcess() {
  // No critical-error, fault or open-file dialog may ever stop a batch file.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
}

}  // namespace
