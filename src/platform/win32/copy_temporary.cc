#include "platform/win32/copy_internal.h"

namespace win32 {

namespace {

constexpr int kProcessDigits = 7;  // 32^7 > 2^32: every process id fits
constexpr int kRandomDigits = 8;   // 40 random bits
constexpr wchar_t kDigitSet[] = L"0123456789abcdefghijklmnopqrstuv";
constexpr wchar_t kExtension[] = L".tdl";
constexpr DWORD kWhileWritten = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;

bool IsDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'v') || (c >= L'A' && c <= L'V');
}

// Random bits for a name. Where the system's generator fails, the clock's
// bits still keep runs apart; the name is made with CREATE_NEW in any case.
unsigned long long RandomBits() {
  unsigned long long bits = 0;
  if (copyCalls.GenerateRandom(&bits, sizeof bits)) return bits;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
         GetCurrentThreadId();
}

void ClearAttributes(HANDLE file) {
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  copyCalls.SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

bool DeleteOpen(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return copyCalls.SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                              sizeof disposition) != 0;
}

// Whether a run on another machine could hold a file here without this
// machine's opens seeing it: on a share, the server keeps the handles of
// all its clients, but a share may be served by a program that does not
// (or the folder be mapped into a VM or container by other means).
bool IsLocalVolume(const std::wstring& directory) {
  wchar_t root[MAX_PATH + 1];
  if (!copyCalls.GetVolumePathNameW(directory.c_str(), root, MAX_PATH + 1)) return false;
  switch (copyCalls.GetDriveTypeW(root)) {
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
    case DRIVE_RAMDISK:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::wstring TemporaryName(DWORD process, unsigned long long random) {
  std::wstring name(1 + kProcessDigits + kRandomDigits, L'~');
  unsigned long value = process;
  for (int i = kProcessDigits; i >= 1; --i) {
    name[static_cast<std::size_t>(i)] = kDigitSet[value % 32];
    value /= 32;
  }
  for (int i = kProcessDigits + kRandomDigits; i > kProcessDigits; --i) {
    name[static_cast<std::size_t>(i)] = kDigitSet[random % 32];
    random /= 32;
  }
  return name + kExtension;
}

bool IsTemporaryName(const wchar_t* name) {
  if (name[0] != L'~') return false;
  for (int i = 1; i <= kProcessDigits + kRandomDigits; ++i) {
    if (!IsDigit(name[i])) return false;
  }
  return lstrcmpiW(name + 1 + kProcessDigits + kRandomDigits, kExtension) == 0;
}

HANDLE CreateTemporary(const std::wstring& directory, DWORD attributes, std::wstring& path) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 16 && error == ERROR_FILE_EXISTS; ++attempt) {
    path = directory + TemporaryName(GetCurrentProcessId(), RandomBits());
    // Without FILE_SHARE_DELETE, no one can remove or rename it while this
    // handle lives, and the sweep of other runs passes it over.
    HANDLE file = copyCalls.CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
        attributes | kWhileWritten | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
  }
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

void RemoveTemporary(HANDLE file, const std::wstring& path) {
  const DWORD error = GetLastError();
  // A read-only file cannot be deleted; the temporary may have become one.
  ClearAttributes(file);
  const bool deleted = DeleteOpen(file);
  copyCalls.CloseHandle(file);
  if (!deleted) {
    copyCalls.SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    copyCalls.DeleteFileW(path.c_str());
  }
  SetLastError(error);
}

void RemoveStaleTemporaries(const std::wstring& directory, HANDLE own) {
  if (!IsLocalVolume(directory)) return;
  BY_HANDLE_FILE_INFORMATION ownInfo;
  if (!copyCalls.GetFileInformationByHandle(own, &ownInfo)) return;
  const DWORD marks = ownInfo.dwFileAttributes & kWhileWritten;
  if (!(marks & FILE_ATTRIBUTE_HIDDEN)) return;
  WIN32_FIND_DATAW entry;
  HANDLE search = copyCalls.FindFirstFileW((directory + L"~*.tdl").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    constexpr DWORD kNotOurs = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                               FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
    if ((entry.dwFileAttributes & marks) != marks ||
        (entry.dwFileAttributes & kNotOurs) != 0 || !IsTemporaryName(entry.cFileName)) {
      continue;
    }
    // An open without sharing fails while anyone has the file open, a run
    // on another machine through the same server included.
    const std::wstring path = directory + entry.cFileName;
    HANDLE file = copyCalls.CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    // Looked at again through the handle: the entry may have been another
    // file by the time it was opened.
    BY_HANDLE_FILE_INFORMATION info;
    if (copyCalls.GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & marks) == marks &&
        (info.dwFileAttributes & kNotOurs) == 0) {
      DeleteOpen(file);
    }
    copyCalls.CloseHandle(file);
  } while (copyCalls.FindNextFileW(search, &entry));
  copyCalls.FindClose(search);
}

}  // namespace win32
