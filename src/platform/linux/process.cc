// Process facts and process end: the command line, the program's file,
// the last error and ExitProcess.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

extern char** environ;
extern "C" const char __ehdr_start[] __attribute__((weak, visibility("hidden")));

namespace {

int savedArgc = 0;
char** savedArgv = nullptr;
char* commandLine = nullptr;
thread_local DWORD lastError = 0;

// The process's arguments, found from environ before main. glibc hands an
// init_array entry the arguments, musl hands it none; both have set environ
// by then to the environment on the start-up stack, which the System V ABI
// lays out as the count, the argument pointers, a null, then the
// environment's pointers. Walking back from environ, the count is the first
// word equal to the number of pointers passed over: no argument's address
// is so small a number.
void CaptureArguments() {
  char** env = environ;
  if (env == nullptr || env[-1] != nullptr) return;
  std::uintptr_t count = 0;
  while (reinterpret_cast<std::uintptr_t>(env[-2 - static_cast<std::ptrdiff_t>(count)]) != count) {
    ++count;
  }
  savedArgc = static_cast<int>(count);
  savedArgv = env - 1 - count;
}

// Runs before main, in static and dynamic builds alike. SIGPIPE and SIGXFSZ
// are ignored where a write could raise them, not here: console.cc for
// standard output, copy.cc for the copy.
void CaptureProcessStart() { CaptureArguments(); }

__attribute__((section(".init_array"), used)) void (*const captureEntry)() = CaptureProcessStart;

bool NeedsQuotes(const char* arg) {
  if (*arg == '\0') return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(arg);
       *p != 0; ++p) {
    if (*p <= 0x20) return true;
  }
  return false;
}

// The program name stands in quotes with its own double quotes left out, so
// that the splitting takes it as one word whatever its bytes and length are.
// An empty name cannot be one word, so the program's file stands in for it.
// Apart, so that its 4 KiB buffer takes stack only when it is needed: every
// run would otherwise fault in another page of stack.
__attribute__((noinline)) std::string ProgramFile() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("?");
}

std::string ProgramName() {
  std::string name;
  for (const char* p = savedArgc > 0 ? savedArgv[0] : ""; *p != '\0'; ++p) {
    if (*p != '"') name += *p;
  }
  if (!name.empty()) return name;
  return ProgramFile();
}

// Memory is taken with operator new, so that running out of it here is the
// program's out-of-memory failure, as for any other allocation, and never
// an empty command line.
char* BuildCommandLine() {
  std::string line = '"' + ProgramName() + '"';
  for (int i = 1; i < savedArgc; ++i) {
    line += ' ';
    bool quote = NeedsQuotes(savedArgv[i]);
    if (quote) line += '"';
    line += savedArgv[i];
    if (quote) line += '"';
  }
  char* text = new char[line.size() + 1];
  std::memcpy(text, line.c_str(), line.size() + 1);
  return text;
}

}  // namespace

int ArgumentCount() { return savedArgc > 1 ? savedArgc - 1 : 0; }

LPCSTR ArgumentText(int index) {
  return index >= 1 && index < savedArgc ? savedArgv[index] : nullptr;
}

LPSTR GetCommandLineA() {
  if (commandLine == nullptr) commandLine = BuildCommandLine();
  return commandLine;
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
