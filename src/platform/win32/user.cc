// The two calls of user32 that the program makes, without importing user32.
#include "platform/platform.h"
#include "platform/win32/system_dll.h"

int GetSystemMetrics(int index) {
  if (index == SM_DBCSENABLED) {
    // user32 answers it from the ANSI code page: double-byte when a
    // character may take two bytes.
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1 ? 1 : 0;
  }
  const auto metrics = win32::SystemCall<int(WINAPI*)(int)>(L"user32.dll", "GetSystemMetrics");
  return metrics != nullptr ? metrics(index) : 0;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const auto show =
      win32::SystemCall<int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT)>(L"user32.dll", "MessageBoxA");
  return show != nullptr ? show(owner, text, caption, type) : 0;
}
