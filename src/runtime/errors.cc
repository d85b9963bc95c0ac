#include "runtime/errors.h"

#include "runtime/lifecycle.h"

void* PendingErrorAddress = nullptr;

// Until the exception layer exists, every runtime failure ends the run with 1.
void RaiseRuntimeError(std::uint32_t, void*) { EndProgram(1); }

void WriteRuntimeErrorLine(std::int32_t) {}

void InstallTopLevelHandling() {}
void RemoveTopLevelHandling() {}
void InstallExceptionLayer() {}
void RemoveExceptionLayer() {}
