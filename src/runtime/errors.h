// Failure reports: how failures that are not the program's own decisions
// end the run.
#pragma once

#include <cstdint>

// Failures found by runtime services.
enum TRuntimeErrorKind : std::uint32_t {
  kRuntimeErrorIo = 0,          // the pending I/O error
  kRuntimeErrorOutOfMemory = 1,
  kRuntimeErrorInvalidPointer = 2,
};

// Code address of a failure outside the exception layer, reported by
// EndProgram; null when none is pending.
extern void* PendingErrorAddress;

// Ends the run with the failure of `kind` raised at `address`.
[[noreturn]] void RaiseRuntimeError(std::uint32_t kind, void* address);

// Writes the one-line report of a failure outside the exception layer.
void WriteRuntimeErrorLine(std::int32_t number);

// Top-level handling, in place from the start of the runtime to its end.
void InstallTopLevelHandling();
void RemoveTopLevelHandling();

void InstallExceptionLayer();
void RemoveExceptionLayer();
