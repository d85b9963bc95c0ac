// Usage: file_tool attributes PATH          prints the attributes, in hex
//        file_tool set-attributes PATH HEX
//        file_tool short-name PATH          prints the path with short names
//        file_tool name-on-disk PATH        prints the entry's own name
//        file_tool process-id               prints its id, then waits for its input to end
//        file_tool hold-sharing FILE PROGRAM [ARGUMENT...]
//            runs PROGRAM while FILE is open for reading and writing, shared
//            for both but not for deleting, as some readers hold files;
//            ends with PROGRAM's exit code
//        file_tool end-when PATTERN PROGRAM [ARGUMENT...]
//            runs PROGRAM and ends it with TerminateProcess (exit code 9) as
//            soon as an entry matches PATTERN and holds data; prints "matched" or "ended"
//            and PROGRAM's exit code
// What the tests ask of Windows itself, in a Windows process. 125 on a
// failure of its own.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0));
  return wide;
}

int Failed(const char* what) {
  std::fprintf(stderr, "file_tool: %s failed (error %lu)\n", what, GetLastError());
  return 125;
}

// An entry that matches and holds data: a file just made may not have all
// its attributes yet under Wine, which sets them after the file exists.
bool Matches(const std::wstring& pattern) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return entry.nFileSizeLow != 0 || entry.nFileSizeHigh != 0;
}

// Starts argv[first] with the arguments after it, which carry no quotes or
// blanks of their own in the tests.
bool Start(int argc, char** argv, int first, PROCESS_INFORMATION& process) {
  std::wstring commandLine = L"\"" + Wide(argv[first]) + L"\"";
  for (int i = first + 1; i < argc; ++i) commandLine += L" " + Wide(argv[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process) != 0;
}

int HoldSharing(int argc, char** argv) {
  HANDLE held = CreateFileW(Wide(argv[2]).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return Failed("CreateFileW");
  PROCESS_INFORMATION process = {};
  if (!Start(argc, argv, 3, process)) return Failed("CreateProcessW");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(held);
  return static_cast<int>(code);
}

int EndWhen(int argc, char** argv) {
  const std::wstring pattern = Wide(argv[2]);
  PROCESS_INFORMATION process = {};
  if (!Start(argc, argv, 3, process)) return Failed("CreateProcessW");
  bool matched = false;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    if (Matches(pattern)) {
      matched = true;
      TerminateProcess(process.hProcess, 9);
      WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  DWORD code = 125;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("%s %lu\n", matched ? "matched" : "ended", code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "";
  if (std::strcmp(command, "process-id") == 0) {
    std::printf("%lu\n", GetCurrentProcessId());
    std::fflush(stdout);
    char rest[64];
    while (std::fgets(rest, sizeof rest, stdin) != nullptr) {
    }
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: file_tool COMMAND PATH ...\n");
    return 125;
  }
  const std::wstring path = Wide(argv[2]);
  if (std::strcmp(command, "attributes") == 0) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failed("GetFileAttributesW");
    std::printf("%lx\n", attributes);
    return 0;
  }
  if (std::strcmp(command, "set-attributes") == 0 && argc == 4) {
    const DWORD attributes = std::strtoul(argv[3], nullptr, 16);
    return SetFileAttributesW(path.c_str(), attributes) ? 0 : Failed("SetFileAttributesW");
  }
  if (std::strcmp(command, "short-name") == 0) {
    wchar_t name[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return Failed("GetShortPathNameW");
    std::printf("%ls\n", name);
    return 0;
  }
  if (std::strcmp(command, "name-on-disk") == 0) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return Failed("FindFirstFileW");
    FindClose(search);
    std::printf("%ls\n", entry.cFileName);
    return 0;
  }
  if (std::strcmp(command, "hold-sharing") == 0 && argc >= 4) return HoldSharing(argc, argv);
  if (std::strcmp(command, "end-when") == 0 && argc >= 4) return EndWhen(argc, argv);
  std::fprintf(stderr, "file_tool: unknown command %s\n", command);
  return 125;
}
