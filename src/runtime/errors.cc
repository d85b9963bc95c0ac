#include "runtime/errors.h"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/console.h"
#include "runtime/lifecycle.h"
#include "runtime/paths.h"

void* PendingErrorAddress = nullptr;
bool DebuggerFlag = false;
TRaiseHandler RaiseHandler = nullptr;

namespace {

// Storage for one object built in place, of a fixed size and alignment.
template <std::size_t Size, std::size_t Align>
struct alignas(Align) TObjectStorage {
  unsigned char Bytes[Size];
};

// Builds a T in `storage`; a class that outgrows the storage, in size or in
// alignment, does not compile.
template <class T, std::size_t Size, std::size_t Align, class... Args>
T* BuildIn(TObjectStorage<Size, Align>& storage, Args&&... args) {
  static_assert(sizeof(T) <= Size, "the object is larger than its storage");
  static_assert(alignof(T) <= Align, "the object needs a stricter alignment than its storage");
  return new (storage.Bytes) T(std::forward<Args>(args)...);
}

// The object of the latest raise (an EInOutError or a converted processor
// exception). One suffices: the first unhandled one ends the run.
TObjectStorage<sizeof(EExternal) < sizeof(EInOutError) ? sizeof(EInOutError) : sizeof(EExternal),
               alignof(std::max_align_t)>
    raisedStorage;

TObjectStorage<sizeof(EOutOfMemory), alignof(EOutOfMemory)> outOfMemoryStorage;
TObjectStorage<sizeof(EInvalidPointer), alignof(EInvalidPointer)> invalidPointerStorage;

struct TErrorRec {
  std::int32_t ErrorNumber;
  const char* Text;
};

// Builds an object of a row's class in the raise storage.
using TExceptFactory = EExternal* (*)(std::string_view message, const EXCEPTION_RECORD* record);

template <class T>
EExternal* MakeRaised(std::string_view message, const EXCEPTION_RECORD* record) {
  return BuildIn<T>(raisedStorage, message, record);
}

struct TExceptRec {
  TExceptFactory Make;  // null for kinds the program never meets
  // The whole message; for an access violation and an external exception,
  // the start that ConvertPlatformException goes on from.
  const char* Text;
};

struct TPlatformExceptionRow {
  DWORD Code;
  std::uint32_t Kind;
  std::int32_t FallbackNumber;
};

const TErrorRec kIoErrorTable[] = {
    {2, "File not found"},
    {3, "Invalid filename"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {100, "Read beyond end of file"},
    {101, "Disk full"},
    {106, "Invalid numeric input"},
};

// Indexed by kind; rows 0 to 2 are raised by RaiseRuntimeError itself.
const TExceptRec kRunErrorTable[] = {
    {nullptr, nullptr},  // 0 to 2: raised by RaiseRuntimeError
    {nullptr, nullptr},
    {nullptr, nullptr},
    {MakeRaised<EDivByZero>, "Division by zero"},
    {MakeRaised<ERangeError>, "Range check error"},
    {MakeRaised<EIntOverflow>, "Integer overflow"},
    {MakeRaised<EInvalidOp>, "Invalid floating point operation"},
    {MakeRaised<EZeroDivide>, "Floating point division by zero"},
    {MakeRaised<EOverflow>, "Floating point overflow"},
    {MakeRaised<EUnderflow>, "Floating point underflow"},
    {nullptr, nullptr},
    {MakeRaised<EAccessViolation>, "Access violation at address "},
    {MakeRaised<EPrivilege>, "Privileged instruction"},
    {MakeRaised<EControlC>, "Control-C hit"},
    {MakeRaised<EStackOverflow>, "Stack overflow"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {MakeRaised<EExternalException>, "External exception "},
};

const TPlatformExceptionRow kPlatformExceptionTable[] = {
    {EXCEPTION_ACCESS_VIOLATION, 11, 216},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 4, 201},
    {EXCEPTION_FLT_DENORMAL_OPERAND, 9, 206},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, 7, 200},
    {EXCEPTION_FLT_INEXACT_RESULT, 6, 207},
    {EXCEPTION_FLT_INVALID_OPERATION, 6, 207},
    {EXCEPTION_FLT_OVERFLOW, 8, 205},
    {EXCEPTION_FLT_STACK_CHECK, 6, 207},
    {EXCEPTION_FLT_UNDERFLOW, 9, 206},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, 3, 200},
    {EXCEPTION_INT_OVERFLOW, 5, 215},
    {EXCEPTION_PRIV_INSTRUCTION, 12, 218},
    {EXCEPTION_STACK_OVERFLOW, 14, 202},
    {CONTROL_C_EXIT, 13, 217},
};

// The code under which a language exception is shown to the filter, and the
// exit code when the platform takes it over. Its severity bits are 0, so no
// processor exception (0xC...) has it, and as an exit code it is none of the
// program's own (0 to 4, 99, 200 to 255); the value itself only has to be
// fixed and easy to spot in a dump or an exit status.
constexpr DWORD kLanguageExceptionCode = 0x0EEDFADE;
constexpr std::int32_t kLanguageExceptionNumber = 217;
constexpr std::int32_t kOutOfMemoryNumber = 203;
constexpr std::int32_t kInvalidPointerNumber = 204;
constexpr std::int32_t kUnknownCodeNumber = 255;

constexpr std::size_t kModuleNameLimit = 260;
constexpr std::size_t kClassNameLimit = 255;
// An address in no module is shown less one page: in a Windows image the
// first page holds the headers and the code starts 0x1000 past the base, so
// the offset reads as one into the program's code would.
constexpr std::uintptr_t kNoModuleBias = 0x1000;

bool layerInstalled = false;
// Set once a failure has reached the top-level handling or the fallback:
// a failure after that (the report's own write, a fault while reporting)
// ends the process at once.
volatile std::sig_atomic_t failureEnding = 0;

EOutOfMemory* outOfMemory = nullptr;
EInvalidPointer* invalidPointer = nullptr;

// The fixed buffers of the report path.
char modulePath[kPathTextLimit];
// Zero from the load on, so that nothing writes to it before a report needs it.
constinit TReportText reportText{};

[[noreturn]] void EndSecondFailure() {
  // The report's channel or the report itself failed: saying it again on the
  // same channel cannot help, and the end steps would only retry it.
  ExitProcess(1);
}

void EnterFailureEnd() {
  if (failureEnding) EndSecondFailure();
  failureEnding = 1;
}

const TPlatformExceptionRow* PlatformRow(DWORD code) {
  for (const TPlatformExceptionRow& row : kPlatformExceptionTable) {
    if (row.Code == code) return &row;
  }
  return nullptr;
}

// The module path of a committed region that a loaded object holds, or empty.
std::string_view ModuleOf(const void* address, std::uintptr_t* base) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return {};
  DWORD length = ModuleFileText(static_cast<HMODULE>(info.AllocationBase), modulePath,
                                sizeof modulePath);
  if (length == 0) return {};
  *base = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
  return {modulePath, length};
}

[[noreturn]] void EndWithFallback(std::int32_t number, void* address) {
  PendingErrorAddress = address;
  EndProgram(number);
}

// The top-level handling of a language exception.
[[noreturn]] void HandleUnhandledObject(TObject* object, void* address) {
  EnterFailureEnd();
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = kLanguageExceptionCode;
  record.ExceptionAddress = address;
  record.NumberParameters = 2;
  record.ExceptionInformation[0] = reinterpret_cast<std::uintptr_t>(address);
  record.ExceptionInformation[1] = reinterpret_cast<std::uintptr_t>(object);
  EXCEPTION_POINTERS pointers = {&record, nullptr};
  if (!DebuggerFlag && OfferToDebugger(&pointers) == EXCEPTION_CONTINUE_SEARCH) {
    ExitProcess(kLanguageExceptionCode);
  }
  ResetFloatingPoint();
  // The pending clean-ups of the interrupted code only release temporary
  // strings; the process ends without unwinding to them.
  if (layerInstalled) ReportUnhandled(object, address);
  EndWithFallback(kLanguageExceptionNumber, address);
}

// The top-level handling of a processor exception: the process's top-level
// filter, which on Linux runs inside the signal handler.
LONG WINAPI HandleProcessorException(EXCEPTION_POINTERS* pointers) {
  EnterFailureEnd();
  if (!DebuggerFlag && OfferToDebugger(pointers) == EXCEPTION_CONTINUE_SEARCH) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ResetFloatingPoint();
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (!layerInstalled) {
    const TPlatformExceptionRow* row = PlatformRow(record->ExceptionCode);
    EndWithFallback(row != nullptr ? row->FallbackNumber : kUnknownCodeNumber,
                    record->ExceptionAddress);
  }
  ReportUnhandled(ConvertPlatformException(record), record->ExceptionAddress);
}

}  // namespace

std::string_view IoErrorText(std::int32_t number, char* buffer) {
  for (const TErrorRec& row : kIoErrorTable) {
    if (row.ErrorNumber == number) return row.Text;
  }
  TFixedText<kMessageCapacity> text;
  text.Append("I/O error ");
  text.AppendDecimal(number);
  std::memcpy(buffer, text.Bytes, text.Length + 1);
  return {buffer, text.Length};
}

void RaiseRuntimeError(std::uint32_t kind, void* address) {
  if (failureEnding) EndSecondFailure();
  if (!layerInstalled) {
    failureEnding = 1;
    std::int32_t number = kind == kRuntimeErrorOutOfMemory       ? kOutOfMemoryNumber
                          : kind == kRuntimeErrorInvalidPointer ? kInvalidPointerNumber
                                                                : PendingIoError;
    EndWithFallback(number, address);
  }
  TObject* object = nullptr;
  if (kind == kRuntimeErrorOutOfMemory) {
    object = outOfMemory;
  } else if (kind == kRuntimeErrorInvalidPointer) {
    object = invalidPointer;
  } else {
    const std::int32_t number = PendingIoError;
    PendingIoError = 0;
    char message[kMessageCapacity];
    object = BuildIn<EInOutError>(raisedStorage, IoErrorText(number, message), number);
  }
  RaiseObject(object, address);
}

void RaiseObject(TObject* object, void* address) {
  if (RaiseHandler != nullptr) RaiseHandler(object, address);
  HandleUnhandledObject(object, address);
}

EExternal* ConvertPlatformException(const EXCEPTION_RECORD* record) {
  const TPlatformExceptionRow* row = PlatformRow(record->ExceptionCode);
  const std::uint32_t kind = row != nullptr ? row->Kind : kRuntimeErrorExternal;
  TFixedText<kMessageCapacity> message;
  message.Append(kRunErrorTable[kind].Text);
  if (kind == kRuntimeErrorAccessViolation) {
    const auto codeAddress = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    const char* access = record->ExceptionInformation[0] == 0 ? "Read" : "Write";
    std::uintptr_t base = 0;
    std::string_view module = ModuleOf(record->ExceptionAddress, &base);
    message.AppendHex(codeAddress, 8);
    if (!module.empty()) {
      message.Append(" in module '");
      message.Append(FileNameView(module));
      message.Append("'");
    }
    message.Append(". ");
    message.Append(access);
    message.Append(" of address ");
    message.AppendHex(record->ExceptionInformation[1], 8);
  } else if (kind == kRuntimeErrorExternal) {
    message.AppendHex(record->ExceptionCode, 1);
  }
  return kRunErrorTable[kind].Make(message.View(), record);
}

void BuildExceptionReport(const TObject* object, const void* address, TReportText& text) {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  std::uintptr_t base = 0;
  std::uintptr_t offset = 0;
  std::string_view module = ModuleOf(address, &base);
  if (!module.empty()) {
    offset = value - base;
  } else {
    DWORD length = ModuleFileText(MainInstance, modulePath, sizeof modulePath);
    module = {modulePath, length};
    offset = value == 0 ? 0 : value - kNoModuleBias;
  }
  std::string_view name = NameAfterLastSeparator(module, kPathSeparators).substr(0, kModuleNameLimit);
  std::string_view message;
  std::string_view period;
  if (const auto* exception = dynamic_cast<const Exception*>(object)) {
    message = exception->Message();
    if (!message.empty() && message.back() != '.') period = ".";
  }
  text.Length = 0;
  text.Append("Exception ");
  text.Append(std::string_view(object->ClassName()).substr(0, kClassNameLimit));
  text.Append(" in module ");
  text.Append(name);
  text.Append(" at ");
  text.AppendHex(offset, 8);
  text.Append(".\n");
  text.Append(message);
  text.Append(period);
}

void ReportUnhandled(const TObject* object, void* address) {
  BuildExceptionReport(object, address, reportText);
  if (ConsoleFlag) {
    // The line feed inside goes out as it is; only the end gets CR LF.
    WriteText(StandardOutput, reportText.View());
    WriteLineEnd(StandardOutput);
    CheckIo();
  } else {
    MessageBoxA(nullptr, reportText.Bytes, "Application Error", MB_OK | MB_ICONSTOP);
  }
  EndProgram(1);
}

void RuntimeErrorLine(std::int32_t number, const void* address, TFixedText<64>& text) {
  auto value = reinterpret_cast<std::uintptr_t>(address);
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) != 0 && info.State == MEM_COMMIT) {
    value -= reinterpret_cast<std::uintptr_t>(info.AllocationBase);
  }
  TFixedText<16> digits;
  digits.AppendDecimal(static_cast<std::uint32_t>(number));
  text.Length = 0;
  text.Append("Runtime error ");
  for (std::size_t i = digits.Length; i < 3; ++i) text.Append(" ");
  text.Append(digits.View());
  text.Append(" at ");
  text.AppendHex(value, 8);
}

void WriteRuntimeErrorLine(std::int32_t number) {
  TFixedText<64> line;
  RuntimeErrorLine(number, PendingErrorAddress, line);
  if (ConsoleFlag) {
    WriteText(StandardOutput, line.View());
    WriteLineEnd(StandardOutput);
  } else {
    MessageBoxA(nullptr, line.Bytes, "Error", MB_OK);
  }
  PendingErrorAddress = nullptr;
}

void InstallTopLevelHandling() { SetUnhandledExceptionFilter(HandleProcessorException); }

void InstallExceptionLayer() {
  if (layerInstalled) return;
  outOfMemory = BuildIn<EOutOfMemory>(outOfMemoryStorage, "Out of memory");
  invalidPointer = BuildIn<EInvalidPointer>(invalidPointerStorage, "Invalid pointer operation");
  layerInstalled = true;
}

void RemoveExceptionLayer() {
  if (!layerInstalled) return;
  outOfMemory->MayRelease = true;
  outOfMemory->Free();
  invalidPointer->MayRelease = true;
  invalidPointer->Free();
  outOfMemory = nullptr;
  invalidPointer = nullptr;
  layerInstalled = false;
}
