// The durable copy over kernel32. The data goes into a new file in the
// destination's directory, which one handle holds from its creation to its
// rename, shared for reading only, so that no other program or run can
// remove, swap or write it meanwhile. That file is private while it is
// written, takes the source's last-write time and the destination's
// security, encryption and compression, is flushed, and only then takes the
// destination's name, renamed through that handle. Every failure and every
// interrupt removes it and leaves the destination as it was.
#include <string>

#include "platform/platform.h"
#include "platform/win32/copy_internal.h"
#include "platform/win32/copy_security.h"
#include "platform/win32/text.h"

namespace {

using win32::copyCalls;
using win32::Security;

// The attributes a program may set; the others follow the data. Offline
// is not among them: a whole local file is never a placeholder.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kRefused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kChunk = 1 << 20;

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  bool Close() {
    if (!valid()) return true;
    BOOL closed = copyCalls.CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

struct Destination {
  std::wstring path;       // a path that reaches the file itself: links followed
  std::wstring directory;  // the directory that holds it, with its final separator
  std::wstring name;       // its name in that directory
  bool exists = false;
  DWORD attributes = 0;
  bool keepsSecurity = false;
  Security security;  // its owner, group and access list, when it exists
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Splits a full path into its directory (with the final separator) and its
// name.
bool Split(const std::wstring& full, Destination& destination) {
  const std::size_t last = full.find_last_of(L"\\/");
  if (last == std::wstring::npos || last + 1 == full.size()) return false;
  destination.directory = full.substr(0, last + 1);
  destination.name = full.substr(last + 1);
  return true;
}

// The full path of `path`, in the form the wide calls accept.
bool FullPath(const std::wstring& path, std::wstring& full) {
  const std::wstring reachable = win32::LongPathForm(path, win32::kTemporaryNameLength);
  DWORD length = copyCalls.GetFullPathNameW(reachable.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  full.assign(length, L'\0');
  length = copyCalls.GetFullPathNameW(reachable.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return false;
  full.resize(length);
  return true;
}

// The path by which the system knows the open file: every link followed,
// and the long name and letter case it has on disk, whatever was typed; as
// this process reaches it.
bool FinalPath(HANDLE file, std::wstring& path) {
  DWORD length = copyCalls.GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (length == 0) return false;
  path.assign(length, L'\0');
  length = copyCalls.GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size()) return false;
  path.resize(length);
  path = win32::PathForThisProcess(path);
  return true;
}

// Finds the file the copy is to replace, or the place of a new one. An
// existing destination is refused as CopyFileA refuses it: a directory, a
// read-only, hidden or system file; and one that another program holds open
// in a way that forbids replacing it.
bool FindDestination(const std::wstring& typed, BOOL failIfExists, Destination& destination) {
  const std::wstring reachable = win32::LongPathForm(typed, win32::kTemporaryNameLength);
  if (copyCalls.GetFileAttributesW(reachable.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (!FullPath(typed, destination.path) || !Split(destination.path, destination)) {
      return Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    return true;
  }
  if (failIfExists) return Fail(ERROR_FILE_EXISTS);
  // Opened through any link, as a writer that will delete it.
  Handle file(copyCalls.CreateFileW(reachable.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!copyCalls.GetFileInformationByHandle(file.get(), &info)) return false;
  if (info.dwFileAttributes & kRefused) return Fail(ERROR_ACCESS_DENIED);
  destination.exists = true;
  destination.attributes = info.dwFileAttributes;
  if (!FinalPath(file.get(), destination.path) && !FullPath(typed, destination.path)) {
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  destination.path = win32::LongPathForm(destination.path, win32::kTemporaryNameLength);
  if (!Split(destination.path, destination)) return Fail(ERROR_FILENAME_EXCED_RANGE);
  destination.keepsSecurity = win32::VolumeKeepsSecurity(file.get());
  if (destination.keepsSecurity && !win32::ReadSecurity(file.get(), destination.security)) {
    return false;
  }
  return true;
}

// The temporary while this run makes it: removed unless it took its name.
class Temporary {
 public:
  ~Temporary() {
    if (handle_ != INVALID_HANDLE_VALUE) win32::RemoveTemporary(handle_, path_);
  }
  bool Create(const std::wstring& directory, DWORD attributes) {
    handle_ = win32::CreateTemporary(directory, attributes, path_);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE get() const { return handle_; }
  const std::wstring& path() const { return path_; }
  // Once it has the destination's name, it is the destination.
  HANDLE Placed() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
};

// Ends the run as an interrupted one, its temporary removed first.
void StopIfInterrupted(Temporary& temporary) {
  if (!win32::Interrupted()) return;
  if (temporary.get() != INVALID_HANDLE_VALUE) {
    win32::RemoveTemporary(temporary.Placed(), temporary.path());
  }
  win32::EndInterrupted();
}

// Encryption and compression, before any data goes in, so that no plain
// byte of an encrypted file is ever on disk. A replaced encrypted file is
// replaced by an encrypted one or not at all.
bool MatchStorage(HANDLE file, bool encrypted, bool compressed) {
  if (encrypted) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!copyCalls.GetFileInformationByHandle(file, &info)) return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (compressed) {
    USHORT format = COMPRESSION_FORMAT_DEFAULT;
    DWORD returned = 0;
    if (!copyCalls.DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0,
                                   &returned, nullptr)) {
      return false;
    }
  }
  return true;
}

// Makes the temporary private before its data is written: the replaced
// file's own security, or for a new copy, where this user may change its
// list, an access list for its owner alone (the list the system gave it, in
// `createdAccess`, comes back before it takes its name).
bool MakePrivate(const Destination& destination, const Temporary& temporary,
                 Security& createdAccess) {
  if (destination.exists) {
    return !destination.keepsSecurity ||
           win32::WriteSecurity(temporary.path(), destination.security);
  }
  return !win32::VolumeKeepsSecurity(temporary.get()) ||
         win32::MakeTemporaryPrivate(temporary.path(), createdAccess);
}

bool CopyData(HANDLE source, HANDLE target, Temporary& temporary) {
  std::string buffer(kChunk, '\0');
  for (;;) {
    StopIfInterrupted(temporary);
    DWORD read = 0;
    if (!copyCalls.ReadFile(source, buffer.data(), kChunk, &read, nullptr)) return false;
    if (read == 0) return true;
    for (DWORD done = 0; done < read;) {
      DWORD written = 0;
      if (!copyCalls.WriteFile(target, buffer.data() + done, read - done, &written, nullptr)) {
        return false;
      }
      if (written == 0) return Fail(ERROR_WRITE_FAULT);
      done += written;
    }
  }
}

// The source's named streams (a download's Zone.Identifier among them)
// come with the copy, as the system's copy brings them. Each stream has its
// own sharing: the handle that holds the temporary does not keep them out.
bool CopyStreams(const std::wstring& source, Temporary& temporary) {
  WIN32_FIND_STREAM_DATA stream;
  HANDLE search = copyCalls.FindFirstStreamW(source.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // No stream but the data, or a volume that keeps no others.
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
  }
  bool copied = true;
  for (;;) {
    if (lstrcmpiW(stream.cStreamName, L"::$DATA") != 0) {
      Handle from(copyCalls.CreateFileW(win32::LongPathForm(source + stream.cStreamName).c_str(),
                                        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      Handle to(from.valid() ? copyCalls.CreateFileW(
                                   win32::LongPathForm(temporary.path() + stream.cStreamName).c_str(),
                                   GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr)
                             : INVALID_HANDLE_VALUE);
      if (!to.valid() || !CopyData(from.get(), to.get(), temporary) ||
          !copyCalls.FlushFileBuffers(to.get()) || !to.Close()) {
        copied = false;
        break;
      }
    }
    if (!copyCalls.FindNextStreamW(search, &stream)) {
      copied = GetLastError() == ERROR_HANDLE_EOF;
      break;
    }
  }
  const DWORD error = GetLastError();
  copyCalls.FindClose(search);
  SetLastError(error);
  return copied;
}

// Among runs of this program, the last look at the destination and the
// rename are one step: a file in the destination's directory, locked across
// both and gone when its last handle closes (a run that dies lets go too).
class DirectoryLock {
 public:
  bool Take(const std::wstring& directory) {
    const std::wstring path = directory + L"~tandrel.lck";
    // Between one run's close and the file's removal, another run's open is
    // refused for a moment.
    for (int attempt = 0;; ++attempt) {
      handle_.reset(copyCalls.CreateFileW(
          path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
      if (handle_.valid()) break;
      const DWORD error = GetLastError();
      if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 2000) {
        return false;
      }
      Sleep(attempt < 100 ? 0 : 1);
    }
    OVERLAPPED at = {};
    return copyCalls.LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
  }

 private:
  Handle handle_;
};

// The system's own (NT) form of a full path, which every layer that takes
// a rename's name passes on as it is.
std::wstring SystemForm(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + path.substr(4);
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + path.substr(2);
  return L"\\??\\" + path;
}

// Renames the held temporary to the destination's path through its handle,
// so that no other program can put another file under the temporary's name
// in between.
bool Rename(HANDLE file, const std::wstring& path, bool replace) {
  const std::wstring name = SystemForm(path);
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::string buffer(sizeof(FILE_RENAME_INFO) + bytes, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  name.copy(rename->FileName, name.size());
  return copyCalls.SetFileInformationByHandle(file, FileRenameInfo, rename,
                                              static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

BOOL DurableCopyFileA(LPCSTR existingText, LPCSTR newNameText, BOOL failIfExists,
                      TStillNewer stillNewer) {
  const win32::InterruptScope interrupts;
  const std::wstring existing = win32::LongPathForm(win32::WideFromText(existingText));
  Handle source(copyCalls.CreateFileW(existing.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.valid()) return 0;
  BY_HANDLE_FILE_INFORMATION sourceInfo;
  if (!copyCalls.GetFileInformationByHandle(source.get(), &sourceInfo)) return 0;
  if (sourceInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_ACCESS_DENIED);

  Destination destination;
  if (!FindDestination(win32::WideFromText(newNameText), failIfExists, destination)) return 0;

  // An encrypted source gives an encrypted copy, as the system's copy does;
  // a replaced file keeps its own encryption and compression.
  const DWORD kept = destination.exists ? destination.attributes : 0;
  const bool encrypted = ((sourceInfo.dwFileAttributes | kept) & FILE_ATTRIBUTE_ENCRYPTED) != 0;
  const bool compressed = !encrypted && (kept & FILE_ATTRIBUTE_COMPRESSED) != 0;
  Temporary temporary;
  if (!temporary.Create(destination.directory, encrypted ? FILE_ATTRIBUTE_ENCRYPTED : 0)) {
    const DWORD error = GetLastError();
    return Fail(error == ERROR_FILE_EXISTS ? ERROR_ACCESS_DENIED : error);
  }
  StopIfInterrupted(temporary);
  win32::RemoveStaleTemporaries(destination.directory, temporary.get());
  Security createdAccess;
  if (!MatchStorage(temporary.get(), encrypted, compressed)) return 0;
  if (!MakePrivate(destination, temporary, createdAccess)) return Fail(ERROR_ACCESS_DENIED);
  if (!CopyData(source.get(), temporary.get(), temporary)) return 0;
  source.Close();
  if (!CopyStreams(existing, temporary)) return 0;
  StopIfInterrupted(temporary);

  // A new copy gets back the access list that the directory gave it.
  if (!createdAccess.empty() && !win32::WriteAccessList(temporary.path(), createdAccess)) return 0;
  // A replaced file keeps its own attributes and is marked for the next
  // backup; a new one has the source's. Set before the rename, so that no
  // run ever finds the destination hidden and temporary; the attributes
  // come last, since a read-only file takes no more writes.
  const DWORD attributes =
      ((destination.exists ? destination.attributes : sourceInfo.dwFileAttributes) & kSettable) |
      FILE_ATTRIBUTE_ARCHIVE;
  FILE_BASIC_INFO basic = {};
  basic.LastWriteTime.LowPart = sourceInfo.ftLastWriteTime.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(sourceInfo.ftLastWriteTime.dwHighDateTime);
  if (!copyCalls.FlushFileBuffers(temporary.get())) return 0;
  basic.FileAttributes = attributes;
  if (!copyCalls.SetFileInformationByHandle(temporary.get(), FileBasicInfo, &basic,
                                            sizeof basic)) {
    return 0;
  }
  if (!copyCalls.FlushFileBuffers(temporary.get())) return 0;
  StopIfInterrupted(temporary);

  // The decision asked again, with no other run of this program between
  // the look and the rename.
  DirectoryLock lock;
  bool replace = destination.exists;
  if (stillNewer != nullptr) {
    if (!lock.Take(destination.directory)) return 0;
    switch (stillNewer(existingText, newNameText)) {
      case 1:
        break;
      case 0:
        return Fail(kErrorNotNewer);
      default:
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!destination.exists) {
      // A file that came meanwhile under a new copy's name is replaced only
      // where it could have been replaced in the first place.
      const DWORD now = copyCalls.GetFileAttributesW(destination.path.c_str());
      if (now != INVALID_FILE_ATTRIBUTES) {
        if (now & kRefused) return Fail(ERROR_ACCESS_DENIED);
        replace = true;
      }
    }
  }
  StopIfInterrupted(temporary);
  if (!Rename(temporary.get(), destination.path, replace)) return 0;
  // The name's change reaches the disk with the file's own metadata.
  Handle placed(temporary.Placed());
  copyCalls.FlushFileBuffers(placed.get());
  return 1;
}
