// Runs the real program with the Windows copy's system calls (the table in
// src/platform/win32/copy_internal.h) wrapped:
//
//   TANDREL_FAULT=N[:ERROR]     the Nth call of any entry fails with ERROR
//                               (default ERROR_ACCESS_DENIED) without being made
//   TANDREL_FAULT_LOG=PATH      one line per call: its name (the information
//                               class added for the by-handle calls), then
//                               " FAILED" for the planted failure, or
//                               " error=E" where the call itself failed
//   TANDREL_HOLD=NAME:K:BASE    before the Kth call of NAME, makes BASE.held
//                               and waits until BASE.go exists
//
// Only this test program reads these variables; the product never does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/win32/copy_internal.h"
#include "update/driver.h"

namespace {

long faultAt = 0;
DWORD faultError = ERROR_ACCESS_DENIED;
long callCount = 0;
FILE* callLog = nullptr;
std::string holdName;
long holdAt = 0;
std::string holdBase;

const char* ClassName(FILE_INFO_BY_HANDLE_CLASS type) {
  switch (type) {
    case FileBasicInfo: return "Basic";
    case FileStandardInfo: return "Standard";
    case FileRenameInfo: return "Rename";
    case FileDispositionInfo: return "Disposition";
    default: return "Other";
  }
}

template <class... Arguments>
std::string Label(const char* name, Arguments...) {
  return name;
}
std::string Label(const char* name, HANDLE, FILE_INFO_BY_HANDLE_CLASS type, LPVOID, DWORD) {
  return std::string(name) + ":" + ClassName(type);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Counts the call; true when it is the one to fail.
bool Before(const std::string& label) {
  ++callCount;
  static long held = 0;
  if (!holdName.empty() && label == holdName && ++held == holdAt) {
    std::fclose(std::fopen((holdBase + ".held").c_str(), "w"));
    for (int i = 0; i < 6000 && !Exists(holdBase + ".go"); ++i) Sleep(10);
  }
  const bool fail = callCount == faultAt;
  if (callLog != nullptr && fail) {
    std::fprintf(callLog, "%s FAILED\n", label.c_str());
    std::fflush(callLog);
  }
  return fail;
}

void After(const std::string& label, bool failed) {
  if (callLog == nullptr) return;
  if (failed) {
    std::fprintf(callLog, "%s error=%lu\n", label.c_str(), GetLastError());
  } else {
    std::fprintf(callLog, "%s\n", label.c_str());
  }
  std::fflush(callLog);
}

// A wrapper of the entry number `Id`, whose calls fail by returning
// `failure`; the calls of the security API report an error code instead.
template <int Id, class Pointer>
struct Wrap;

template <int Id, class Result, class... Arguments>
struct Wrap<Id, Result(WINAPI*)(Arguments...)> {
  static inline Result(WINAPI* real)(Arguments...) = nullptr;
  static inline const char* name = nullptr;
  static inline Result failure{};
  static inline bool returnsCode = false;

  static Result WINAPI Call(Arguments... arguments) {
    const std::string label = Label(name, arguments...);
    if (Before(label)) {
      SetLastError(faultError);
      if constexpr (std::is_integral_v<Result>) {
        if (returnsCode) return static_cast<Result>(faultError);
      }
      return failure;
    }
    const Result result = real(arguments...);
    bool failed = result == failure;
    if constexpr (std::is_integral_v<Result>) {
      if (returnsCode) {
        failed = result != 0;
        if (failed) SetLastError(static_cast<DWORD>(result));
      }
    }
    After(label, failed);
    return result;
  }

  static void Install(Result(WINAPI*& slot)(Arguments...), const char* entry, Result fails,
                      bool code = false) {
    real = slot;
    name = entry;
    failure = fails;
    returnsCode = code;
    slot = &Call;
  }
};

#define WRAP(entry, fails) \
  Wrap<__COUNTER__, decltype(calls.entry)>::Install(calls.entry, #entry, fails)
#define WRAP_CODE(entry) \
  Wrap<__COUNTER__, decltype(calls.entry)>::Install(calls.entry, #entry, DWORD{0}, true)

void WrapAll() {
  auto& calls = win32::copyCalls;
  WRAP(CreateFileW, INVALID_HANDLE_VALUE);
  WRAP(CloseHandle, FALSE);
  WRAP(ReadFile, FALSE);
  WRAP(WriteFile, FALSE);
  WRAP(FlushFileBuffers, FALSE);
  WRAP(DeviceIoControl, FALSE);
  WRAP(LockFileEx, FALSE);
  WRAP(GetFileInformationByHandle, FALSE);
  WRAP(GetFileInformationByHandleEx, FALSE);
  WRAP(SetFileInformationByHandle, FALSE);
  WRAP(GetFileAttributesW, INVALID_FILE_ATTRIBUTES);
  WRAP(SetFileAttributesW, FALSE);
  WRAP(DeleteFileW, FALSE);
  WRAP(CopyFileExW, FALSE);
  WRAP(MoveFileExW, FALSE);
  WRAP(GetFullPathNameW, DWORD{0});
  WRAP(GetFinalPathNameByHandleW, DWORD{0});
  WRAP(GetVolumeInformationByHandleW, FALSE);
  WRAP(GetVolumePathNameW, FALSE);
  WRAP(GetDriveTypeW, UINT{DRIVE_UNKNOWN});
  WRAP(GetSystemDirectoryW, UINT{0});
  WRAP(GetSystemWow64DirectoryW, UINT{0});
  WRAP(GetWindowsDirectoryW, UINT{0});
  WRAP(IsWow64Process, FALSE);
  WRAP(FindFirstFileW, INVALID_HANDLE_VALUE);
  WRAP(FindNextFileW, FALSE);
  WRAP(FindClose, FALSE);
  WRAP(FindFirstStreamW, INVALID_HANDLE_VALUE);
  WRAP(FindNextStreamW, FALSE);
  WRAP(GenerateRandom, BOOLEAN{FALSE});
  WRAP(GetKernelObjectSecurity, FALSE);
  WRAP(GetFileSecurityW, FALSE);
  WRAP(SetFileSecurityW, FALSE);
  WRAP_CODE(GetSecurityInfo);
  WRAP_CODE(SetSecurityInfo);
  WRAP_CODE(GetNamedSecurityInfoW);
  WRAP_CODE(SetNamedSecurityInfoW);
  WRAP(GetSecurityDescriptorOwner, FALSE);
  WRAP(GetSecurityDescriptorGroup, FALSE);
  WRAP(GetSecurityDescriptorDacl, FALSE);
  WRAP(GetSecurityDescriptorLength, DWORD{0});
  WRAP(EqualSid, FALSE);
  WRAP(ConvertStringSecurityDescriptorToSecurityDescriptorW, FALSE);
}

void ReadSettings() {
  if (const char* fault = std::getenv("TANDREL_FAULT")) {
    char* end = nullptr;
    faultAt = std::strtol(fault, &end, 10);
    if (*end == ':') faultError = static_cast<DWORD>(std::strtoul(end + 1, nullptr, 10));
  }
  if (const char* log = std::getenv("TANDREL_FAULT_LOG")) callLog = std::fopen(log, "a");
  if (const char* hold = std::getenv("TANDREL_HOLD")) {
    const std::string text = hold;
    // The name may hold a colon of its own (its information class).
    const std::size_t second = text.rfind(':');
    const std::size_t first = second == std::string::npos || second == 0
                                  ? std::string::npos
                                  : text.rfind(':', second - 1);
    if (first == std::string::npos) std::abort();
    holdName = text.substr(0, first);
    holdAt = std::strtol(text.c_str() + first + 1, nullptr, 10);
    holdBase = text.substr(second + 1);
  }
}

}  // namespace

int main() {
  ReadSettings();
  WrapAll();
  TandrelMain();
}
