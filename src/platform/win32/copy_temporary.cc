#include "platform/win32/copy_internal.h"

namespace win32 {

namespace {

constexpr int kDigits = 7;  // 32^7 > 2^32: every process id fits
constexpr wchar_t kDigitSet[] = L"0123456789abcdefghijklmnopqrstuv";
constexpr wchar_t kExtension[] = L".tdl";

// The process id in a temporary's name, false for a name of another kind.
bool OwnerOf(const wchar_t* name, DWORD& process) {
  if (name[0] != L'~') return false;
  unsigned long long value = 0;
  for (int i = 1; i <= kDigits; ++i) {
    const wchar_t c = name[i] >= L'A' && name[i] <= L'Z' ? name[i] - L'A' + L'a' : name[i];
    int digit = -1;
    for (int d = 0; d < 32; ++d) {
      if (kDigitSet[d] == c) digit = d;
    }
    if (digit < 0) return false;
    value = value * 32 + static_cast<unsigned>(digit);
  }
  if (lstrcmpiW(name + 1 + kDigits, kExtension) != 0 || value > 0xFFFFFFFFull) return false;
  process = static_cast<DWORD>(value);
  return true;
}

// Whether a process of that id may still be the run that made a file: a
// process of another user, which this one may not open, counts as alive.
// (An id that a dead run's process left to another program keeps its file
// until that program ends; removing less is the safe side.)
bool MayBeAlive(DWORD process) {
  if (process == GetCurrentProcessId()) return false;  // this run made none yet
  HANDLE handle = win32::copyCalls.OpenProcess(SYNCHRONIZE, FALSE, process);
  if (handle == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  win32::copyCalls.CloseHandle(handle);
  return running;
}

// Deletes the file if no process holds it open: an open without sharing
// fails while anyone has it open, a run on another machine included.
bool DeleteIfUnused(const std::wstring& path) {
  HANDLE file = win32::copyCalls.CreateFileW(path.c_str(), DELETE | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, 0,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // A read-only file cannot be deleted; a temporary may have become one.
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  win32::copyCalls.SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const BOOL deleted =
      win32::copyCalls.SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  win32::copyCalls.CloseHandle(file);
  return deleted != 0;
}

}  // namespace

std::wstring TemporaryName(DWORD process) {
  std::wstring name(1 + kDigits, L'~');
  unsigned long value = process;
  for (int i = kDigits; i >= 1; --i) {
    name[static_cast<std::size_t>(i)] = kDigitSet[value % 32];
    value /= 32;
  }
  return name + kExtension;
}

void RemoveStaleTemporaries(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  HANDLE search = win32::copyCalls.FindFirstFileW((directory + L"~*.tdl").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DWORD process = 0;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        OwnerOf(entry.cFileName, process) && !MayBeAlive(process)) {
      DeleteIfUnused(directory + entry.cFileName);
    }
  } while (win32::copyCalls.FindNextFileW(search, &entry));
  win32::copyCalls.FindClose(search);
}

void RemoveTemporary(const std::wstring& path) {
  win32::copyCalls.SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  win32::copyCalls.DeleteFileW(path.c_str());
}

}  // namespace win32
