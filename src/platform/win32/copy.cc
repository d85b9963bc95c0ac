// The durable copy over kernel32: the data goes to a new file in the
// destination's directory, takes the source's last-write time, is flushed,
// and only then takes the destination's name. Every failure removes what the
// copy made and leaves the destination as it was.
#include <string>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace {

constexpr DWORD kChunk = 128 * 1024;
// The copy runs once per process, on one thread.
char buffer[kChunk];
unsigned newNameCount = 0;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

// Ends a failed copy: what it made goes, and the cause stays for the caller.
BOOL Fail(DWORD error, const std::wstring* madeFile = nullptr) {
  if (madeFile != nullptr) DeleteFileW(madeFile->c_str());
  SetLastError(error);
  return 0;
}

// The full path of the destination's directory with its final separator, so
// that the new file lies on the destination's volume.
bool DirectoryOf(const std::wstring& path, std::wstring& directory) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  directory.assign(length, L'\0');
  wchar_t* filePart = nullptr;
  length = GetFullPathNameW(path.c_str(), length, directory.data(), &filePart);
  if (length == 0 || length >= directory.size() || filePart == nullptr) return false;
  directory.resize(static_cast<std::size_t>(filePart - directory.data()));
  return true;
}

// A name in `directory` that no entry has. With `handle`, the file is made
// under it and opened for writing; without, the name is only free.
bool NewName(const std::wstring& directory, std::wstring& name, HANDLE* handle) {
  const DWORD process = GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = directory + L".tandrel-" + std::to_wstring(process) + L"-" +
           std::to_wstring(newNameCount++) + L".tmp";
    if (handle == nullptr) {
      if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
          GetLastError() == ERROR_FILE_NOT_FOUND) {
        return true;
      }
      continue;
    }
    *handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (*handle != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

bool CopyData(HANDLE from, HANDLE to) {
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer, kChunk, &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD put = 0;
    if (!WriteFile(to, buffer, got, &put, nullptr)) return false;
    if (put != got) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
}

// Whether another program holds the destination open in a way that forbids
// replacing it. Asked before any data is written; the replacement asks again.
bool DestinationIsFree(const std::wstring& path) {
  Handle probe(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return probe.valid();
}

}  // namespace

BOOL DurableCopyFileA(LPCSTR existingText, LPCSTR newNameText, BOOL failIfExists) {
  const std::wstring existing = win32::WidePath(existingText);
  const std::wstring newName = win32::WidePath(newNameText);
  Handle source(CreateFileW(existing.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.valid()) return 0;
  BY_HANDLE_FILE_INFORMATION sourceInfo;
  if (!GetFileInformationByHandle(source.get(), &sourceInfo)) return 0;
  if (sourceInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_ACCESS_DENIED);

  const DWORD destinationAttributes = GetFileAttributesW(newName.c_str());
  const bool replacing = destinationAttributes != INVALID_FILE_ATTRIBUTES;
  if (!replacing) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return Fail(error);
  } else {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    // As CopyFileA: a directory or a read-only file is not overwritten.
    if (destinationAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    if (!DestinationIsFree(newName)) return 0;
  }

  std::wstring directory;
  if (!DirectoryOf(newName, directory)) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::wstring temporary;
  HANDLE made = INVALID_HANDLE_VALUE;
  if (!NewName(directory, temporary, &made)) return 0;
  Handle target(made);
  if (!CopyData(source.get(), target.get()) ||
      !SetFileTime(target.get(), nullptr, nullptr, &sourceInfo.ftLastWriteTime) ||
      !FlushFileBuffers(target.get())) {
    const DWORD error = GetLastError();
    target.Close();
    return Fail(error, &temporary);
  }
  if (!target.Close()) return Fail(GetLastError(), &temporary);
  source.Close();

  if (!replacing) {
    // No MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile stays.
    if (!MoveFileExW(temporary.c_str(), newName.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return Fail(GetLastError(), &temporary);
    }
    return 1;
  }

  // The old file is kept under a backup name while the new one takes its
  // place: without one, a replacement that fails half-way may leave no file
  // under the destination's name.
  std::wstring backup;
  if (!NewName(directory, backup, nullptr)) return Fail(GetLastError(), &temporary);
  if (ReplaceFileW(newName.c_str(), temporary.c_str(), backup.c_str(), REPLACEFILE_WRITE_THROUGH,
                   nullptr, nullptr)) {
    DeleteFileW(backup.c_str());
    return 1;
  }
  const DWORD error = GetLastError();
  // A replacement that failed after moving the old file aside leaves it
  // under the backup name: it takes its own name back. The backup goes only
  // once the destination's name holds a file again.
  if (GetFileAttributesW(newName.c_str()) == INVALID_FILE_ATTRIBUTES) {
    MoveFileExW(backup.c_str(), newName.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  if (GetFileAttributesW(newName.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(backup.c_str());
  return Fail(error, &temporary);
}
