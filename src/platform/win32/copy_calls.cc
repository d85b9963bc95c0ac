// The copy's table of system calls, as the system gives them. advapi32 is
// loaded only by a run that copies: its calls here load it on first use, so
// that the runs that copy nothing never load it.
#include "platform/win32/copy_internal.h"
#include "platform/win32/system_dll.h"

// After <windows.h>, which it needs.
#include <sddl.h>

namespace win32 {

namespace {

// The advapi32 call `Name` through a pointer of type `Function`, or a
// failure with ERROR_PROC_NOT_FOUND (of value `missing`) where it is not
// there.
template <class Function>
struct Advapi;

template <class Result, class... Arguments>
struct Advapi<Result(WINAPI*)(Arguments...)> {
  template <const char* Name, Result Missing>
  static Result WINAPI Call(Arguments... arguments) {
    using Pointer = Result(WINAPI*)(Arguments...);
    static const auto call = SystemCall<Pointer>(L"advapi32.dll", Name);
    if (call == nullptr) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return Missing;
    }
    return call(arguments...);
  }
};

#define TANDREL_ADVAPI(entry, name, missing)                                          \
  constexpr char entry##Name[] = name;                                                \
  constexpr auto entry##Call = &Advapi<decltype(CopyCalls::entry)>::template Call<   \
      entry##Name, missing>;

TANDREL_ADVAPI(GenerateRandom, "SystemFunction036", FALSE)
TANDREL_ADVAPI(GetKernelObjectSecurity, "GetKernelObjectSecurity", FALSE)
TANDREL_ADVAPI(GetFileSecurityW, "GetFileSecurityW", FALSE)
TANDREL_ADVAPI(SetFileSecurityW, "SetFileSecurityW", FALSE)
TANDREL_ADVAPI(GetSecurityInfo, "GetSecurityInfo", ERROR_PROC_NOT_FOUND)
TANDREL_ADVAPI(SetSecurityInfo, "SetSecurityInfo", ERROR_PROC_NOT_FOUND)
TANDREL_ADVAPI(GetNamedSecurityInfoW, "GetNamedSecurityInfoW", ERROR_PROC_NOT_FOUND)
TANDREL_ADVAPI(SetNamedSecurityInfoW, "SetNamedSecurityInfoW", ERROR_PROC_NOT_FOUND)
TANDREL_ADVAPI(GetSecurityDescriptorOwner, "GetSecurityDescriptorOwner", FALSE)
TANDREL_ADVAPI(GetSecurityDescriptorGroup, "GetSecurityDescriptorGroup", FALSE)
TANDREL_ADVAPI(GetSecurityDescriptorDacl, "GetSecurityDescriptorDacl", FALSE)
TANDREL_ADVAPI(GetSecurityDescriptorLength, "GetSecurityDescriptorLength", 0)
TANDREL_ADVAPI(EqualSid, "EqualSid", FALSE)
TANDREL_ADVAPI(ConvertStringSecurityDescriptorToSecurityDescriptorW,
               "ConvertStringSecurityDescriptorToSecurityDescriptorW", FALSE)

#undef TANDREL_ADVAPI

}  // namespace

CopyCalls copyCalls = {
    ::CreateFileW,
    ::CloseHandle,
    ::ReadFile,
    ::WriteFile,
    ::FlushFileBuffers,
    ::DeviceIoControl,
    ::LockFileEx,
    ::GetFileInformationByHandle,
    ::GetFileInformationByHandleEx,
    ::SetFileInformationByHandle,
    ::GetFileAttributesW,
    ::SetFileAttributesW,
    ::DeleteFileW,
    ::CopyFileExW,
    ::MoveFileExW,
    ::GetFullPathNameW,
    ::GetFinalPathNameByHandleW,
    ::GetVolumeInformationByHandleW,
    ::GetVolumePathNameW,
    ::GetDriveTypeW,
    ::GetSystemDirectoryW,
    ::GetSystemWow64DirectoryW,
    ::GetWindowsDirectoryW,
    ::IsWow64Process,
    ::FindFirstFileW,
    ::FindNextFileW,
    ::FindClose,
    ::FindFirstStreamW,
    ::FindNextStreamW,
    GenerateRandomCall,
    GetKernelObjectSecurityCall,
    GetFileSecurityWCall,
    SetFileSecurityWCall,
    GetSecurityInfoCall,
    SetSecurityInfoCall,
    GetNamedSecurityInfoWCall,
    SetNamedSecurityInfoWCall,
    GetSecurityDescriptorOwnerCall,
    GetSecurityDescriptorGroupCall,
    GetSecurityDescriptorDaclCall,
    GetSecurityDescriptorLengthCall,
    EqualSidCall,
    ConvertStringSecurityDescriptorToSecurityDescriptorWCall,
};

}  // namespace win32
