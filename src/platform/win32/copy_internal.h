// The parts of the Windows copy: its temporary files, their security, and
// the console's interrupts.
#pragma once

#include <string>

#include "platform/platform.h"

// After <windows.h>, which they need. <aclapi.h> and <accctrl.h> would
// bring OLE, which needs user32's types: their calls are declared below.
#include <sddl.h>
#include <winioctl.h>

namespace win32 {

// --- The system calls of the copy (copy_calls.cc)

// Every Windows call that the copy, its temporaries, its security and the
// file search make goes through this table, so that a test program can make
// any one of them fail (tests/windows/programs/copy_fault_run.cc). The
// entries start as the system's own calls; those of advapi32 load it on
// their first use.
// SE_OBJECT_TYPE's value for a file or directory, as <accctrl.h> gives it.
constexpr int kSecurityFileObject = 1;

struct CopyCalls {
  // Files and handles.
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::DeviceIoControl) DeviceIoControl;
  decltype(&::LockFileEx) LockFileEx;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx;
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  decltype(&::SetFileAttributesW) SetFileAttributesW;
  decltype(&::DeleteFileW) DeleteFileW;
  decltype(&::CopyFileExW) CopyFileExW;
  decltype(&::MoveFileExW) MoveFileExW;
  // Paths and volumes.
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW;
  decltype(&::GetVolumeInformationByHandleW) GetVolumeInformationByHandleW;
  decltype(&::GetVolumePathNameW) GetVolumePathNameW;
  decltype(&::GetDriveTypeW) GetDriveTypeW;
  decltype(&::GetSystemDirectoryW) GetSystemDirectoryW;
  decltype(&::GetSystemWow64DirectoryW) GetSystemWow64DirectoryW;
  decltype(&::GetWindowsDirectoryW) GetWindowsDirectoryW;
  decltype(&::IsWow64Process) IsWow64Process;
  // The directory search.
  decltype(&::FindFirstFileW) FindFirstFileW;
  decltype(&::FindNextFileW) FindNextFileW;
  decltype(&::FindClose) FindClose;
  decltype(&::FindFirstStreamW) FindFirstStreamW;
  decltype(&::FindNextStreamW) FindNextStreamW;
  // Random bits for the temporary's name (advapi32's RtlGenRandom).
  BOOLEAN(WINAPI* GenerateRandom)(PVOID buffer, ULONG length);
  // Security (advapi32).
  decltype(&::GetKernelObjectSecurity) GetKernelObjectSecurity;
  decltype(&::GetFileSecurityW) GetFileSecurityW;
  decltype(&::SetFileSecurityW) SetFileSecurityW;
  DWORD(WINAPI* GetSecurityInfo)(HANDLE handle, int type, SECURITY_INFORMATION parts,
                                 PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                 PSECURITY_DESCRIPTOR* descriptor);
  DWORD(WINAPI* SetSecurityInfo)(HANDLE handle, int type, SECURITY_INFORMATION parts,
                                 PSID owner, PSID group, PACL dacl, PACL sacl);
  DWORD(WINAPI* GetNamedSecurityInfoW)(LPCWSTR name, int type,
                                       SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                                       PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
  DWORD(WINAPI* SetNamedSecurityInfoW)(LPWSTR name, int type,
                                       SECURITY_INFORMATION parts, PSID owner, PSID group,
                                       PACL dacl, PACL sacl);
  decltype(&::GetSecurityDescriptorOwner) GetSecurityDescriptorOwner;
  decltype(&::GetSecurityDescriptorGroup) GetSecurityDescriptorGroup;
  decltype(&::GetSecurityDescriptorDacl) GetSecurityDescriptorDacl;
  decltype(&::GetSecurityDescriptorLength) GetSecurityDescriptorLength;
  decltype(&::EqualSid) EqualSid;
  decltype(&::ConvertStringSecurityDescriptorToSecurityDescriptorW)
      ConvertStringSecurityDescriptorToSecurityDescriptorW;
};

extern CopyCalls copyCalls;

// --- Paths (copy_path.cc)

// The wide form of `path` that the wide calls accept: where its full path
// with `extra` more characters (a temporary's name beside it) would pass the
// classic limit, the full path in the "\\?\" form ("." and ".." and the
// current directory resolved first, as the classic form would have done);
// otherwise the path as it is. A path already in that form stays.
std::wstring LongPathForm(const std::wstring& path, std::size_t extra = 0);

// The path by which this process reaches the file whose final path (as
// GetFinalPathNameByHandleW gives it) is `path`. A 32-bit process on 64-bit
// Windows sees the system directory through a redirector that sends its
// paths to the 32-bit one (SysWOW64): a file there is reached through the
// alias "Sysnative" instead.
std::wstring PathForThisProcess(const std::wstring& path);

// --- Temporary files (copy_temporary.cc)

// The length of a temporary's name.
constexpr std::size_t kTemporaryNameLength = 20;

// The name of a temporary file: "~", the process id in seven base-32
// digits, eight more of random bits, ".tdl". The random bits keep apart runs
// of other machines (or containers) that share the folder and may have the
// same process id.
std::wstring TemporaryName(DWORD process, unsigned long long random);

// Whether `name` has the form of TemporaryName's names.
bool IsTemporaryName(const wchar_t* name);

// Makes a new temporary file in `directory` (ending in a separator, in the
// form the wide calls accept) with `attributes` besides hidden and
// temporary, open for reading, writing and deletion and shared for reading
// only: no other program may write, delete or rename it while this handle
// lives. INVALID_HANDLE_VALUE on failure.
HANDLE CreateTemporary(const std::wstring& directory, DWORD attributes, std::wstring& path);

// Removes the temporary that this run holds open as `file` at `path`, and
// closes the handle.
void RemoveTemporary(HANDLE file, const std::wstring& path);

// Removes from `directory` (ending in a separator) the temporaries that
// runs left behind: files of TemporaryName's form that are still hidden and
// temporary and that no program holds open (an open without sharing shows
// that), on a local volume only, where that open tells for every machine.
// `own` is this run's temporary there, which tells whether the volume keeps
// the temporary bit at all (Wine's do not): where it does not, hidden is
// enough.
void RemoveStaleTemporaries(const std::wstring& directory, HANDLE own);

// --- Security (copy_security.cc)

// A security descriptor in self-relative form; empty when none is known.
using Security = std::string;

// Whether the volume that holds the file keeps access lists at all.
bool VolumeKeepsSecurity(HANDLE file);

// The owner, group and access list of the file open as `file`.
bool ReadSecurity(HANDLE file, Security& security);

// Gives the file at `path` the owner, group and access list of `security`.
// Where the owner cannot be set (only a privileged user may give a file to
// another), succeeds only if the file already has that owner.
bool WriteSecurity(const std::wstring& path, const Security& security);

// The access list of the file at `path` alone.
bool ReadAccessList(const std::wstring& path, Security& security);
bool WriteAccessList(const std::wstring& path, const Security& security);

// An access list that lets the file's owner alone in, taking nothing from
// the directory.
bool PrivateSecurity(Security& security);

// --- Interrupts (copy_interrupt.cc)

// Ctrl+C, Ctrl+Break and the console's close, logoff and shutdown events
// end the run with `EndInterrupted`, as Windows ends an interrupted console
// program; Wine's own handling would end it with exit code 0. Installed
// before main.
void InstallInterruptHandler();

// While one lives, such an event does not end the process at once: it sets
// the flag that the copy asks (`Interrupted`, and `CancelFlag` for
// CopyFileExW), and the handler waits while the copy removes what it made
// and ends the run with `EndInterrupted`. When it ends, an interrupt that
// came meanwhile ends the run.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

bool Interrupted();
BOOL* CancelFlag();

// Ends the process as an interrupted console program ends:
// STATUS_CONTROL_C_EXIT.
[[noreturn]] void EndInterrupted();

}  // namespace win32
