// The durable copy over kernel32. The system's own copy (CopyFileExW) fills
// a new file in the destination's directory, so that the copy carries what
// Windows' copy carries (named streams, attributes, encryption, sparse and
// compressed data) and takes the fast paths of shares and ReFS. That file is
// private while it is written, takes the source's last-write time and the
// destination's security, is flushed, and only then takes the destination's
// name, in one rename. Every failure and every interrupt removes it and
// leaves the destination as it was.
#include <string>

#include "platform/platform.h"
#include "platform/win32/copy_internal.h"
#include "platform/win32/copy_security.h"
#include "platform/win32/text.h"

namespace {

using win32::Security;

// The attributes the temporary carries while it has its temporary name.
constexpr DWORD kWhileWritten = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
// The attributes a program may set; the others follow the data.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                            FILE_ATTRIBUTE_OFFLINE;

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  bool Close() {
    if (!valid()) return true;
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

struct Destination {
  std::wstring path;       // the file's own full path: links followed, its long name on disk
  std::wstring directory;  // the directory that holds it, with its final separator
  bool exists = false;
  DWORD attributes = 0;
  bool keepsSecurity = false;
  Security security;  // its owner, group and access list, when it exists
};

// What the copy's progress routine needs, and what it leaves for the rest.
struct Progress {
  const Destination* destination = nullptr;
  const std::wstring* temporary = nullptr;
  bool started = false;
  bool privateFailed = false;
  Security createdAccess;  // a new copy's access list as the system made it
};

BOOL Fail(DWORD error, const std::wstring* madeFile = nullptr) {
  if (madeFile != nullptr) win32::RemoveTemporary(*madeFile);
  SetLastError(error);
  return 0;
}

// The full path of `path`'s directory with its final separator.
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

// The path by which the system knows the open file: every link followed,
// and the long name and letter case it has on disk, whatever was typed.
bool FinalPath(HANDLE file, std::wstring& path) {
  DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (length == 0) return false;
  path.assign(length, L'\0');
  length = GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size()) return false;
  path.resize(length);
  return true;
}

// Finds the file the copy is to replace, or the place of a new one. An
// existing destination is refused as CopyFileA refuses it: a directory, a
// read-only, hidden or system file; and one that another program holds open
// in a way that forbids replacing it.
bool FindDestination(const std::wstring& typed, BOOL failIfExists, Destination& destination) {
  if (GetFileAttributesW(typed.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    destination.path = typed;
    if (!DirectoryOf(typed, destination.directory)) return Fail(ERROR_FILENAME_EXCED_RANGE);
    return true;
  }
  if (failIfExists) return Fail(ERROR_FILE_EXISTS);
  // Opened through any link, as a writer that will delete it.
  Handle file(CreateFileW(typed.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  constexpr DWORD kRefused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (info.dwFileAttributes & kRefused) return Fail(ERROR_ACCESS_DENIED);
  destination.exists = true;
  destination.attributes = info.dwFileAttributes;
  if (!FinalPath(file.get(), destination.path)) destination.path = typed;
  if (!DirectoryOf(destination.path, destination.directory)) {
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  destination.keepsSecurity = win32::VolumeKeepsSecurity(file.get());
  if (destination.keepsSecurity && !win32::ReadSecurity(file.get(), destination.security)) {
    return false;
  }
  return true;
}

// Makes the temporary private before its data is written: the replaced
// file's own security, or for a new copy, where this user may change its
// list, an access list for its owner alone (the list the system gave it
// comes back before it takes its name).
bool MakePrivate(Progress& progress, HANDLE target) {
  const Destination& destination = *progress.destination;
  if (destination.exists) {
    return !destination.keepsSecurity ||
           win32::WriteSecurity(*progress.temporary, destination.security);
  }
  return !win32::VolumeKeepsSecurity(target) ||
         win32::MakeTemporaryPrivate(*progress.temporary, progress.createdAccess);
}

// Called by CopyFileExW on Windows; Wine's copy calls it never, so that all
// it does is done again once the copy is back.
DWORD CALLBACK OnProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                          DWORD reason, HANDLE, HANDLE target, LPVOID context) {
  auto& progress = *static_cast<Progress*>(context);
  if (!progress.started && reason == CALLBACK_STREAM_SWITCH) {
    // The first call comes when the new file exists and before any data is
    // in it.
    progress.started = true;
    FILE_BASIC_INFO basic = {};
    if (GetFileInformationByHandleEx(target, FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes |= kWhileWritten;
      SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic);
    }
    if (!MakePrivate(progress, target)) {
      progress.privateFailed = true;
      return PROGRESS_CANCEL;
    }
  }
  return win32::Interrupted() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

// Everything the temporary needs before it takes the destination's name:
// the source's time, the destination's security and attributes, its data on
// disk.
bool Settle(Progress& progress, const FILETIME& sourceTime, DWORD sourceAttributes) {
  const Destination& destination = *progress.destination;
  const std::wstring& temporary = *progress.temporary;
  const DWORD copied = GetFileAttributesW(temporary.c_str());
  if (copied == INVALID_FILE_ATTRIBUTES) return false;
  // Writable while settled, and hidden while its name is temporary.
  if (!SetFileAttributesW(temporary.c_str(),
                          ((copied & kSettable) & ~FILE_ATTRIBUTE_READONLY) | kWhileWritten)) {
    return false;
  }
  if (destination.exists) {
    if (destination.keepsSecurity && !win32::WriteSecurity(temporary, destination.security)) {
      return false;
    }
  } else if (!progress.createdAccess.empty() &&
             !win32::WriteAccessList(temporary, progress.createdAccess)) {
    return false;
  }
  // Held open while it is settled; no other program may write it meanwhile.
  Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return false;
  // A replaced file keeps its own attributes and is marked for the next
  // backup; a new one has the source's, as the system's copy gave them.
  DWORD attributes = destination.exists
                         ? (destination.attributes & kSettable) | FILE_ATTRIBUTE_ARCHIVE
                         : (copied & kSettable & ~kWhileWritten) | (sourceAttributes & kWhileWritten);
  FILE_BASIC_INFO basic = {};
  basic.LastWriteTime.LowPart = sourceTime.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(sourceTime.dwHighDateTime);
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (!FlushFileBuffers(file.get())) return false;
  // The attributes last: a read-only file takes no more writes.
  if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic)) return false;
  if (!FlushFileBuffers(file.get())) return false;
  return file.Close();
}

}  // namespace

BOOL DurableCopyFileA(LPCSTR existingText, LPCSTR newNameText, BOOL failIfExists,
                      TStillNewer /*stillNewer*/) {
  const win32::InterruptScope interrupts;
  const std::wstring existing = win32::WidePath(existingText);
  BY_HANDLE_FILE_INFORMATION source;
  {
    Handle file(CreateFileW(existing.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) return 0;
    if (!GetFileInformationByHandle(file.get(), &source)) return 0;
  }
  if (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_ACCESS_DENIED);

  Destination destination;
  if (!FindDestination(win32::WidePath(newNameText), failIfExists, destination)) return 0;
  win32::RemoveStaleTemporaries(destination.directory);
  const std::wstring temporary =
      destination.directory + win32::TemporaryName(GetCurrentProcessId());

  Progress progress;
  progress.destination = &destination;
  progress.temporary = &temporary;
  if (!CopyFileExW(existing.c_str(), temporary.c_str(), OnProgress, &progress,
                   win32::CancelFlag(), COPY_FILE_FAIL_IF_EXISTS)) {
    const DWORD error = progress.privateFailed ? ERROR_ACCESS_DENIED : GetLastError();
    // A file of that name that this run did not make stays.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Fail(error);
    if (win32::Interrupted()) {
      win32::RemoveTemporary(temporary);
      win32::EndInterrupted();
    }
    return Fail(error, &temporary);
  }
  if (win32::Interrupted() || !Settle(progress, source.ftLastWriteTime, source.dwFileAttributes) ||
      win32::Interrupted()) {
    const DWORD error = GetLastError();
    win32::RemoveTemporary(temporary);
    if (win32::Interrupted()) win32::EndInterrupted();
    return Fail(error);
  }

  // One rename puts it in place; write-through returns only once the move
  // is on disk. Without MOVEFILE_REPLACE_EXISTING, a file that appeared
  // meanwhile under a new copy's name stays.
  const DWORD replace = destination.exists ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!MoveFileExW(temporary.c_str(), destination.path.c_str(), replace | MOVEFILE_WRITE_THROUGH)) {
    return Fail(GetLastError(), &temporary);
  }
  // The name's change reaches the disk with the file's own metadata.
  Handle placed(CreateFileW(destination.path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  if (placed.valid()) FlushFileBuffers(placed.get());
  return 1;
}
