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

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// --- the exception classes ----------------------------------------------------

class TObject {
 public:
  virtual ~TObject() = default;
  // The object's own class name, as it appears in reports.
  virtual const char* ClassName() const { return "TObject"; }
  // Gives the instance back; what handling does with an object it is done with.
  void Free() { FreeInstance(); }

 protected:
  virtual void FreeInstance() { delete this; }
};

// Messages are held in place, cut to kMessageCapacity - 1 bytes.
constexpr std::size_t kMessageCapacity = 512;

class Exception : public TObject {
 public:
  explicit Exception(std::string_view message);
  const char* ClassName() const override { return "Exception"; }
  std::string_view Message() const { return MessageText; }

  char MessageText[kMessageCapacity];
};

// The two reserved instances are the only heap exceptions; their storage is
// reserved by the runtime, so releasing them never touches the heap.
class EHeapException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EHeapException"; }

  bool MayRelease = false;

 protected:
  void FreeInstance() override;
};

class EInOutError : public Exception {
 public:
  EInOutError(std::string_view message, std::int32_t errorNumber)
      : Exception(message), ErrorNumber(errorNumber) {}
  const char* ClassName() const override { return "EInOutError"; }

  std::int32_t ErrorNumber;
};

class EExternal : public Exception {
 public:
  EExternal(std::string_view message, const EXCEPTION_RECORD* record)
      : Exception(message), PlatformRecord(record) {}
  const char* ClassName() const override { return "EExternal"; }

  const EXCEPTION_RECORD* PlatformRecord;
};

#define TANDREL_EXCEPTION_CLASS(Name, Base)                     \
  class Name : public Base {                                    \
   public:                                                      \
    using Base::Base;                                           \
    const char* ClassName() const override { return #Name; }    \
  };

TANDREL_EXCEPTION_CLASS(EOutOfMemory, EHeapException)
TANDREL_EXCEPTION_CLASS(EInvalidPointer, EHeapException)
TANDREL_EXCEPTION_CLASS(EExternalException, EExternal)
TANDREL_EXCEPTION_CLASS(EIntError, EExternal)
TANDREL_EXCEPTION_CLASS(EDivByZero, EIntError)
TANDREL_EXCEPTION_CLASS(ERangeError, EIntError)
TANDREL_EXCEPTION_CLASS(EIntOverflow, EIntError)
TANDREL_EXCEPTION_CLASS(EMathError, EExternal)
TANDREL_EXCEPTION_CLASS(EInvalidOp, EMathError)
TANDREL_EXCEPTION_CLASS(EZeroDivide, EMathError)
TANDREL_EXCEPTION_CLASS(EOverflow, EMathError)
TANDREL_EXCEPTION_CLASS(EUnderflow, EMathError)
TANDREL_EXCEPTION_CLASS(EAccessViolation, EExternal)
TANDREL_EXCEPTION_CLASS(EPrivilege, EExternal)
TANDREL_EXCEPTION_CLASS(EStackOverflow, EExternal)
TANDREL_EXCEPTION_CLASS(EControlC, EExternal)

#undef TANDREL_EXCEPTION_CLASS

// --- tables -------------------------------------------------------------------

// Failures found by runtime services; from 3 on, the rows of kRunErrorTable.
enum TRuntimeErrorKind : std::uint32_t {
  kRuntimeErrorIo = 0,  // the pending I/O error
  kRuntimeErrorOutOfMemory = 1,
  kRuntimeErrorInvalidPointer = 2,
  kRuntimeErrorAccessViolation = 11,
  kRuntimeErrorExternal = 22,
};

struct TErrorRec {
  std::int32_t ErrorNumber;
  const char* Text;
};

// Builds an object of a row's class, in storage the caller provides.
using TExceptFactory = EExternal* (*)(void* storage, std::string_view message,
                                      const EXCEPTION_RECORD* record);

struct TExceptRec {
  TExceptFactory Make;  // null for kinds the program never meets
  const char* Text;
};

struct TPlatformExceptionRow {
  DWORD Code;
  std::uint32_t Kind;
  std::int32_t FallbackNumber;
};

extern const TErrorRec kIoErrorTable[7];
// Indexed by kind; rows 0 to 2 are raised by RaiseRuntimeError itself.
extern const TExceptRec kRunErrorTable[23];
extern const TPlatformExceptionRow kPlatformExceptionTable[14];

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

bool ExceptionLayerInstalled();

// --- operations ---------------------------------------------------------------

// Ends the run with the failure of `kind` (0, 1 or 2) raised at `address`.
[[noreturn]] void RaiseRuntimeError(std::uint32_t kind, void* address);

// Raises `object` at code address `address`. Never returns.
[[noreturn]] void RaiseObject(TObject* object, void* address);

// The bytes of a module path after its last byte from `separators`; a
// separator byte that is the second byte of a double-byte character does not
// count. Scans in place, as a report may not take heap memory.
std::string_view NameAfterLastSeparator(std::string_view path, std::string_view separators);

// A new exception object for a processor exception, built in the fixed
// storage that the one report of a run uses.
EExternal* ConvertPlatformException(const EXCEPTION_RECORD* record);

// A report or a run-time error line, built in place.
template <std::size_t N>
struct TFixedText {
  char Bytes[N];
  std::size_t Length = 0;

  std::string_view View() const { return {Bytes, Length}; }
  void Append(std::string_view text);
  // Upper-case hexadecimal, at least `minDigits` digits; never cut.
  void AppendHex(std::uintptr_t value, int minDigits);
  void AppendDecimal(std::int64_t value);
};

template <std::size_t N>
void TFixedText<N>::Append(std::string_view text) {
  for (char byte : text) {
    if (Length + 1 >= N) break;  // room for the NUL kept
    Bytes[Length++] = byte;
  }
  Bytes[Length] = '\0';
}

template <std::size_t N>
void TFixedText<N>::AppendHex(std::uintptr_t value, int minDigits) {
  char digits[2 * sizeof value];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
  char ordered[sizeof digits];
  for (int i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
  Append({ordered, static_cast<std::size_t>(count)});
}

template <std::size_t N>
void TFixedText<N>::AppendDecimal(std::int64_t value) {
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[count++] = '-';
  char ordered[sizeof digits];
  for (int i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
  Append({ordered, static_cast<std::size_t>(count)});
}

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
