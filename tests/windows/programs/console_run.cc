// Usage: console_run RESULT COMMAND-LINE
// Runs COMMAND-LINE with this process's console as its standard output and
// error, then writes to the file RESULT, as UTF-8 lines without trailing
// blanks, the console rows it wrote: the characters a user sees. Ends with
// the program's exit code; 125 when there is no console or the program
// cannot start. Needs a console of its own (under Wine: a terminal).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                      length, nullptr, nullptr);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: console_run RESULT COMMAND-LINE\n");
    return 125;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                               nullptr);
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &before)) {
    std::fprintf(stderr, "console_run: no console (error %lu)\n", GetLastError());
    return 125;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = console;
  startup.hStdError = console;
  PROCESS_INFORMATION process = {};
  std::wstring commandLine = argv[2];
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "console_run: cannot start (error %lu)\n", GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  GetExitCodeProcess(process.hProcess, &code);

  CONSOLE_SCREEN_BUFFER_INFO after;
  if (!GetConsoleScreenBufferInfo(console, &after)) return 125;
  std::string rows;
  const SHORT width = after.dwSize.X;
  SHORT last = after.dwCursorPosition.Y;
  if (after.dwCursorPosition.X == 0) --last;
  for (SHORT y = before.dwCursorPosition.Y; y <= last; ++y) {
    std::wstring row(static_cast<std::size_t>(width), L' ');
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(width),
                                     COORD{0, y}, &read)) {
      return 125;
    }
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    rows += Utf8(row) + "\n";
  }
  FILE* result = _wfopen(argv[1], L"wb");
  if (result == nullptr) return 125;
  std::fwrite(rows.data(), 1, rows.size(), result);
  std::fclose(result);
  return static_cast<int>(code);
}
