// Security descriptors of the copy's files, through the copy's table of
// calls (advapi32's load on their first use). A file's security is written
// only where it differs from what the file has, part by part, so that the
// copy asks for WRITE_DAC or WRITE_OWNER only where it changes something:
// many shares and folders grant neither.
#include "platform/win32/copy_security.h"

#include <cstring>
#include <string_view>

namespace win32 {

namespace {

constexpr SECURITY_INFORMATION kOwned =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// --- Reading a self-relative descriptor (the documented layout of
// SECURITY_DESCRIPTOR_RELATIVE, SID, ACL and ACE_HEADER).

template <class Number>
bool ReadAt(std::string_view bytes, std::size_t at, Number& value) {
  if (at > bytes.size() || bytes.size() - at < sizeof value) return false;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return true;
}

// The bytes of the SID at `offset`; false when there is none or it does not fit.
bool SidAt(std::string_view bytes, std::size_t offset, std::string_view& sid) {
  BYTE count = 0;
  if (offset == 0 || offset >= bytes.size() || !ReadAt(bytes, offset + 1, count)) return false;
  const std::size_t length = 8 + 4 * std::size_t{count};
  if (bytes.size() - offset < length) return false;
  sid = bytes.substr(offset, length);
  return true;
}

// What decides an access list: whether there is one, whether it is
// protected, and its entries in order.
bool AccessListOf(std::string_view bytes, WORD control, std::size_t offset, std::string& list) {
  list.assign(1, (control & SE_DACL_PRESENT) ? 'P' : '-');
  list += (control & SE_DACL_PROTECTED) ? 'p' : '-';
  if (!(control & SE_DACL_PRESENT) || offset == 0) return true;  // none, or one that lets all in
  WORD size = 0, count = 0;
  if (offset >= bytes.size() || !ReadAt(bytes, offset + 2, size) || !ReadAt(bytes, offset + 4, count) || size < 8 ||
      bytes.size() - offset < size) {
    return false;
  }
  std::size_t at = offset + 8;
  const std::size_t end = offset + size;
  for (WORD i = 0; i < count; ++i) {
    WORD aceSize = 0;
    if (!ReadAt(bytes, at + 2, aceSize) || aceSize < 4 || end - at < aceSize) return false;
    at += aceSize;
  }
  list.append(bytes.data() + offset + 8, at - (offset + 8));
  return true;
}

// The part `part` of a descriptor in a form that compares by value; false
// when the descriptor does not hold it or cannot be read.
bool PartOf(const Security& security, SECURITY_INFORMATION part, std::string& value) {
  const std::string_view bytes(security);
  WORD control = 0;
  DWORD owner = 0, group = 0, dacl = 0;
  if (!ReadAt(bytes, 2, control) || !(control & SE_SELF_RELATIVE) || !ReadAt(bytes, 4, owner) ||
      !ReadAt(bytes, 8, group) || !ReadAt(bytes, 16, dacl)) {
    return false;
  }
  std::string_view sid;
  switch (part) {
    case OWNER_SECURITY_INFORMATION:
      if (!SidAt(bytes, owner, sid)) return false;
      value.assign(sid);
      return true;
    case GROUP_SECURITY_INFORMATION:
      if (!SidAt(bytes, group, sid)) return false;
      value.assign(sid);
      return true;
    default:
      return AccessListOf(bytes, control, dacl, value);
  }
}

// --- The calls.

bool ReadNamed(const std::wstring& path, SECURITY_INFORMATION parts, Security& security) {
  const auto read = copyCalls.GetFileSecurityW;
  DWORD size = 0;
  read(path.c_str(), parts, nullptr, 0, &size);
  if (size == 0) return false;
  security.assign(size, '\0');
  return read(path.c_str(), parts, security.data(), size, &size) != 0;
}

bool WriteNamed(const std::wstring& path, SECURITY_INFORMATION parts, const Security& security) {
  if (security.empty()) return false;
  return copyCalls.SetFileSecurityW(path.c_str(), parts, const_cast<char*>(security.data())) != 0;
}

// The parts of `wanted` that the file at `path` lacks; all of `parts` where
// its own cannot be read.
SECURITY_INFORMATION Lacking(const std::wstring& path, const Security& wanted,
                             SECURITY_INFORMATION parts) {
  Security has;
  if (!ReadNamed(path, parts, has)) has.clear();
  return SecurityDifferences(has, wanted, parts);
}

}  // namespace

SECURITY_INFORMATION SecurityDifferences(const Security& has, const Security& wanted,
                                         SECURITY_INFORMATION parts) {
  SECURITY_INFORMATION differ = 0;
  for (const SECURITY_INFORMATION part :
       {OWNER_SECURITY_INFORMATION, GROUP_SECURITY_INFORMATION, DACL_SECURITY_INFORMATION}) {
    if (!(parts & part)) continue;
    std::string want, got;
    if (!PartOf(wanted, part, want)) continue;
    if (!PartOf(has, part, got) || got != want) differ |= part;
  }
  return differ;
}

bool VolumeKeepsSecurity(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;  // not known: try, and let a failure tell
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool ReadSecurity(HANDLE file, Security& security) {
  const auto read = copyCalls.GetKernelObjectSecurity;
  DWORD size = 0;
  read(file, kOwned, nullptr, 0, &size);
  if (size == 0) return false;
  security.assign(size, '\0');
  return read(file, kOwned, security.data(), size, &size) != 0;
}

bool WriteSecurity(const std::wstring& path, const Security& security) {
  const SECURITY_INFORMATION differ = Lacking(path, security, kOwned);
  if (differ == 0 || WriteNamed(path, differ, security)) return true;
  // Only a privileged user may make another the owner: a file whose owner
  // would change cannot be kept as it was. The group is kept where the
  // system lets it be.
  if (differ & OWNER_SECURITY_INFORMATION) return false;
  if (!(differ & DACL_SECURITY_INFORMATION)) return true;
  return differ != DACL_SECURITY_INFORMATION &&
         WriteNamed(path, DACL_SECURITY_INFORMATION, security);
}

bool ReadAccessList(const std::wstring& path, Security& security) {
  return ReadNamed(path, DACL_SECURITY_INFORMATION, security);
}

bool WriteAccessList(const std::wstring& path, const Security& security) {
  return Lacking(path, security, DACL_SECURITY_INFORMATION) == 0 ||
         WriteNamed(path, DACL_SECURITY_INFORMATION, security);
}

bool PrivateSecurity(Security& security) {
  // A protected list with one entry, for the owner of the file: nothing is
  // inherited from the directory.
  PSECURITY_DESCRIPTOR made = nullptr;
  ULONG size = 0;
  if (!copyCalls.ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &made, &size)) return false;
  security.assign(static_cast<const char*>(made), size);
  LocalFree(made);
  return true;
}

bool MakeTemporaryPrivate(const std::wstring& path, Security& created) {
  created.clear();
  Security list, owner;
  // GetFileSecurityW opens the file for READ_CONTROL alone and
  // SetFileSecurityW for WRITE_DAC alone: a refusal is that right withheld,
  // and the file keeps its directory's list.
  if (!ReadAccessList(path, list)) return GetLastError() == ERROR_ACCESS_DENIED;
  if (!PrivateSecurity(owner)) return false;
  if (!WriteAccessList(path, owner)) return GetLastError() == ERROR_ACCESS_DENIED;
  created = std::move(list);
  return true;
}

}  // namespace win32
