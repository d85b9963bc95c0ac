#include "runtime/lifecycle.h"

#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/paths.h"

HINSTANCE MainInstance = nullptr;
std::int32_t ExitCode = 0;

namespace {

struct Module {
  void (*start)();
  void (*end)();
};

void StartBaseRuntime() {
  ResetFloatingPoint();
  InitMemory();
  ExitCode = 0;
  PendingErrorAddress = nullptr;
  // Also gives the thread its own copy of the variable now, while memory is
  // there: MinGW allocates a thread_local at its first use, and a report of
  // memory running out must not be the first.
  PendingIoError = 0;
  SetUpStandardOutput();
}

// Whatever the last write reports goes unreported: nothing reads
// PendingIoError after this step.
void EndBaseRuntime() { CloseChannel(StandardOutput); }

void StartLibrary() {
  InstallExceptionLayer();
  InitLeadByteSet();
}

void EndLibrary() { RemoveExceptionLayer(); }

// The program's own module has no steps; it is counted all the same.
constexpr Module kModules[] = {
    {StartBaseRuntime, EndBaseRuntime},
    {StartLibrary, EndLibrary},
    {nullptr, nullptr},
};

int startedModules = 0;

}  // namespace

void StartRuntime() {
  MainInstance = GetModuleHandleA(nullptr);
  InstallTopLevelHandling();
  for (const Module& module : kModules) {
    ++startedModules;  // counted as started just before its step runs
    if (module.start != nullptr) module.start();
  }
}

void EndProgram(std::int32_t code) {
  ExitCode = code;
  if (PendingErrorAddress != nullptr) {
    WriteRuntimeErrorLine(code);
    PendingErrorAddress = nullptr;
  }
  while (startedModules > 0) {
    // Lowered first, so that each end step runs at most once.
    const Module& module = kModules[--startedModules];
    if (module.end != nullptr) module.end();
  }
  // The signal handlers stay: nothing runs between here and the end.
  ExitProcess(static_cast<UINT>(ExitCode));
}
