// Failure reports: how failures that are not the program's own decisions
// end the run. While the exception layer is installed, a failure becomes an
// exception object that the top-level handling reports in two lines with
// exit code 1; outside it, a one-line run-time error ends the run with the
// error's number.
//
// Nothing on the way from a failure to the exit takes heap memory: objects
// raised by failures live in fixed storage, messages and reports in fixed
// buffers. So a report still works when memory has run out, and inside a
// signal handler.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "runtime/exceptions.h"
#include "runtime/fixed_text.h"

// --- kinds and texts ------------------------------------------------------------

// Failures found by runtime services; from 3 on, the rows of the run-time
// error table.
enum TRuntimeErrorKind : std::uint32_t {
  kRuntimeErrorIo = 0,  // the pending I/O error
  kRuntimeErrorOutOfMemory = 1,
  kRuntimeErrorInvalidPointer = 2,
  kRuntimeErrorAccessViolation = 11,
  kRuntimeErrorExternal = 22,
};

// The text of I/O error `number`: its row, else "I/O error <number>".
// `buffer` holds at least kMessageCapacity bytes.
std::string_view IoErrorText(std::int32_t number, char* buffer);

// --- state --------------------------------------------------------------------

// Code address of a failure outside the exception layer, reported by
// EndProgram; null when none is pending.
extern void* PendingErrorAddress;

// Set by a debugger that wants to see unhandled exceptions itself; nothing in
// the program sets it.
extern bool DebuggerFlag;

// Where a raised object goes before the top-level handling: null in the
// program, which handles no exception. A test program may set a handler that
// takes the object and does not return (a handler that returns passes the
// object on to the top-level handling).
using TRaiseHandler = void (*)(TObject* object, void* address);
extern TRaiseHandler RaiseHandler;

// --- operations ---------------------------------------------------------------

// Ends the run with the failure of `kind` (0, 1 or 2) raised at `address`.
[[noreturn]] void RaiseRuntimeError(std::uint32_t kind, void* address);

// Raises `object` at code address `address`. Never returns.
[[noreturn]] void RaiseObject(TObject* object, void* address);

// A new exception object for a processor exception, built in the fixed
// storage that the one report of a run uses.
EExternal* ConvertPlatformException(const EXCEPTION_RECORD* record);

using TReportText = TFixedText<1024>;  // at most 1023 characters and a NUL

// The two lines of a report: class, module and offset, then the message.
void BuildExceptionReport(const TObject* object, const void* address, TReportText& text);

// Writes the report of `object` to standard output and ends the run with 1.
[[noreturn]] void ReportUnhandled(const TObject* object, void* address);

// "Runtime error NNN at XXXXXXXX": 29 characters, more when the number has
// more than three digits or the address more than eight.
void RuntimeErrorLine(std::int32_t number, const void* address, TFixedText<64>& text);

// Writes the run-time error line of PendingErrorAddress, without a check.
void WriteRuntimeErrorLine(std::int32_t number);

// Top-level handling, in place from the start of the runtime until the
// process ends.
void InstallTopLevelHandling();

void InstallExceptionLayer();
void RemoveExceptionLayer();
