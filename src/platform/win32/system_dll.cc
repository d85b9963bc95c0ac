#include "platform/win32/system_dll.h"

#include <string>

namespace win32 {

FARPROC SystemProcedure(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (module == nullptr) {
    // From the system directory only: a DLL of that name beside the program
    // or in the current directory is never loaded in its place.
    const UINT length = GetSystemDirectoryW(nullptr, 0);
    if (length == 0) return nullptr;
    std::wstring path(length, L'\0');
    const UINT written = GetSystemDirectoryW(path.data(), length);
    if (written == 0 || written >= length) return nullptr;
    path.resize(written);
    path += L'\\';
    path += dll;
    module = LoadLibraryW(path.c_str());
    if (module == nullptr) return nullptr;
  }
  return GetProcAddress(module, name);
}

}  // namespace win32
