// Process facts and process end: the command line, the program's file,
// the last error and ExitProcess.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/platform.h"

extern "C" const char __ehdr_start[] __attribute__((weak, visibility("hidden")));

namespace {

int savedArgc = 0;
char** savedArgv = nullptr;
char* commandLine = nullptr;
thread_local DWORD lastError = 0;

// Runs before main, in static and dynamic builds alike: glibc hands every
// init_array entry the process's arguments.
void CaptureProcessStart(int argc, char** argv, char**) {
  savedArgc = argc;
  savedArgv = argv;
  // A broken pipe or a file-size limit must be a failed write, as on Windows,
  // not a signal that ends the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

__attribute__((section(".init_array"), used)) void (*const captureEntry)(
    int, char**, char**) = CaptureProcessStart;

bool NeedsQuotes(const char* arg) {
  if (*arg == '\0') return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(arg);
       *p != 0; ++p) {
    if (*p <= 0x20) return true;
  }
  return false;
}

char* BuildCommandLine() {
  std::size_t size = 1;
  for (int i = 0; i < savedArgc; ++i) size += std::strlen(savedArgv[i]) + 3;
  char* text = static_cast<char*>(std::malloc(size));
  if (text == nullptr) return nullptr;
  char* out = text;
  for (int i = 0; i < savedArgc; ++i) {
    if (i > 0) *out++ = ' ';
    bool quote = NeedsQuotes(savedArgv[i]);
    if (quote) *out++ = '"';
    std::size_t length = std::strlen(savedArgv[i]);
    std::memcpy(out, savedArgv[i], length);
    out += length;
    if (quote) *out++ = '"';
  }
  *out = '\0';
  return text;
}

}  // namespace

LPSTR GetCommandLineA() {
  if (commandLine == nullptr) commandLine = BuildCommandLine();
  static char empty[1] = {0};
  return commandLine != nullptr ? commandLine : empty;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name != nullptr) return nullptr;
  // The ELF header sits at the start of the program's first mapping, which
  // is its load base whether the binary is position-independent or not.
  return const_cast<char*>(__ehdr_start);
}

void ExitProcess(UINT code) { ::_exit(static_cast<int>(code)); }

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }
