// The command line and module paths as texts of the program.
#include <string>

#include "platform/platform.h"
#include "platform/win32/text.h"

LPSTR CommandLineText() {
  // Read once from the UTF-16 command line: GetCommandLineA would hand over
  // the ANSI code page's best fit, which can name another file.
  static std::string text = win32::TextFromWide(GetCommandLineW());
  return text.data();
}

DWORD ModuleFileText(HMODULE module, LPSTR buffer, DWORD size) {
  // The failure reports call this: no heap memory, and room for a path of
  // any length.
  static wchar_t wide[32768];
  const DWORD length = GetModuleFileNameW(module, wide, sizeof wide / sizeof wide[0]);
  if (length == 0 || length >= sizeof wide / sizeof wide[0] || size == 0) return 0;
  const std::size_t needed = win32::TextFromWide({wide, length}, buffer, size - 1);
  if (needed >= size) return 0;
  buffer[needed] = '\0';
  return static_cast<DWORD>(needed);
}
