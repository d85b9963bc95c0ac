/*
 * Puts paths into forms the wide calls accept. LongPathForm resolves a path with GetFullPathNameW
 * and adds the "\\?\" or "\\?\UNC\" prefix only when the full path plus `extra` would reach
 * MAX_PATH. PathForThisProcess rewrites a path under the system directory to the Sysnative alias
 * in a 32-bit process on 64-bit Windows. Both call through copyCalls and give back their input
 * unchanged when a call fails.
 */
#include <string>

#include "platform/win32/copy_internal.h"

namespace win32 {

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool StartsWithFolded(const std::wstring& text, const std::wstring& prefix) {
  // The size check comes first, so the comparison never reads past the end of `text`.
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// A directory the system names, without a final separator; empty when
// it cannot be told.
template <class Call>
std::wstring SystemDirectory(Call call) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = call(buffer, MAX_PATH + 1);
  // A result above MAX_PATH is the size the call needed, so the buffer was too small.
  if (length == 0 || length > MAX_PATH) return {};
  std::wstring directory(buffer, length);
  while (!directory.empty() && directory.back() == L'\\') directory.pop_back();
  return directory;
}

}  // namespace

std::wstring LongPathForm(const std::wstring& path, std::size_t extra) {
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
  DWORD length = copyCalls.GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = copyCalls.GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  // The classic limit counts the final NUL.
  if (full.size() + extra < MAX_PATH) return path;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  // For example, "\\server\share\a" becomes "\\?\UNC\server\share\a".
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring PathForThisProcess(const std::wstring& path) {
  BOOL wow64 = FALSE;
  if (!copyCalls.IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return path;
  const std::wstring system = SystemDirectory(copyCalls.GetSystemDirectoryW);
  const std::wstring windows = SystemDirectory(copyCalls.GetWindowsDirectoryW);
  if (system.empty() || windows.empty()) return path;
  // The "\\?\" prefix is skipped, so the tail can be compared with the plain system directory.
  const std::size_t start = StartsWith(path, L"\\\\?\\") ? 4 : 0;
  const std::wstring tail = path.substr(start);
  if (!StartsWithFolded(tail, system + L"\\")) return path;
  // Given as the documentation gives the alias, without "\\?\" where the
  // path is short enough.
  const std::wstring native = windows + L"\\Sysnative" + tail.substr(system.size());
  return native.size() + kTemporaryNameLength < MAX_PATH ? native : path.substr(0, start) + native;
}

}  // namespace win32
