// Security descriptors of the copy's files. advapi32 is loaded only by a run
// that copies, so that the runs that copy nothing never load it.
#include "platform/win32/copy_internal.h"
#include "platform/win32/system_dll.h"

// After <windows.h>, which it needs.
#include <sddl.h>

namespace win32 {

namespace {

constexpr SECURITY_INFORMATION kOwned =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

template <class Function>
Function Advapi(const char* name) {
  return SystemCall<Function>(L"advapi32.dll", name);
}

bool ReadNamed(const std::wstring& path, SECURITY_INFORMATION parts, Security& security) {
  const auto read = Advapi<decltype(&::GetFileSecurityW)>("GetFileSecurityW");
  if (read == nullptr) return false;
  DWORD size = 0;
  read(path.c_str(), parts, nullptr, 0, &size);
  if (size == 0) return false;
  security.assign(size, '\0');
  return read(path.c_str(), parts, security.data(), size, &size) != 0;
}

bool WriteNamed(const std::wstring& path, SECURITY_INFORMATION parts, const Security& security) {
  const auto write = Advapi<decltype(&::SetFileSecurityW)>("SetFileSecurityW");
  if (write == nullptr || security.empty()) return false;
  return write(path.c_str(), parts, const_cast<char*>(security.data())) != 0;
}

bool SameOwner(const Security& one, const Security& other) {
  const auto ownerOf = Advapi<decltype(&::GetSecurityDescriptorOwner)>("GetSecurityDescriptorOwner");
  const auto equal = Advapi<decltype(&::EqualSid)>("EqualSid");
  if (ownerOf == nullptr || equal == nullptr) return false;
  PSID first = nullptr, second = nullptr;
  BOOL defaulted = FALSE;
  if (!ownerOf(const_cast<char*>(one.data()), &first, &defaulted) ||
      !ownerOf(const_cast<char*>(other.data()), &second, &defaulted)) {
    return false;
  }
  return first != nullptr && second != nullptr && equal(first, second);
}

}  // namespace

bool VolumeKeepsSecurity(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;  // not known: try, and let a failure tell
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool ReadSecurity(HANDLE file, Security& security) {
  const auto read = Advapi<decltype(&::GetKernelObjectSecurity)>("GetKernelObjectSecurity");
  if (read == nullptr) return false;
  DWORD size = 0;
  read(file, kOwned, nullptr, 0, &size);
  if (size == 0) return false;
  security.assign(size, '\0');
  return read(file, kOwned, security.data(), size, &size) != 0;
}

bool WriteSecurity(const std::wstring& path, const Security& security) {
  if (WriteNamed(path, kOwned, security)) return true;
  // Only a privileged user may make another the owner. A file that has the
  // owner already needs no change of it; the group is then kept where the
  // system lets it be.
  Security current;
  if (!ReadNamed(path, OWNER_SECURITY_INFORMATION, current) || !SameOwner(current, security)) {
    return false;
  }
  return WriteNamed(path, GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, security) ||
         WriteNamed(path, DACL_SECURITY_INFORMATION, security);
}

bool ReadAccessList(const std::wstring& path, Security& security) {
  return ReadNamed(path, DACL_SECURITY_INFORMATION, security);
}

bool WriteAccessList(const std::wstring& path, const Security& security) {
  return WriteNamed(path, DACL_SECURITY_INFORMATION, security);
}

bool PrivateSecurity(Security& security) {
  // A protected list with one entry, for the owner of the file: nothing is
  // inherited from the directory.
  const auto convert = Advapi<decltype(&::ConvertStringSecurityDescriptorToSecurityDescriptorW)>(
      "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  if (convert == nullptr) return false;
  PSECURITY_DESCRIPTOR made = nullptr;
  ULONG size = 0;
  if (!convert(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &made, &size)) return false;
  security.assign(static_cast<const char*>(made), size);
  LocalFree(made);
  return true;
}

}  // namespace win32
