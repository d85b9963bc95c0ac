// The Windows calls the program is written against, declared with our own
// types for the Linux backend, which implements them over POSIX. The types
// are those of <windows.h>, so that the same callers compile against both
// backends. Include platform/platform.h, not this file.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI

using BOOL = int;
using BYTE = unsigned char;
using WORD = unsigned short;
using DWORD = unsigned long;
using LONG = long;
using UINT = unsigned int;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HWND = void*;
using LPCSTR = const char*;
using LPSTR = char*;

inline HANDLE const INVALID_HANDLE_VALUE =
    reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);

constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

constexpr DWORD MAX_PATH = 260;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_VOLUME = 0x08;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

// Windows error codes that the POSIX layer hands out (see GetLastError).
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_NO_DATA = 232;  // the pipe is being closed
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_DISK_QUOTA_EXCEEDED = 1295;

// 100-nanosecond intervals since 1601-01-01 (UTC unless converted).
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

constexpr int SM_DBCSENABLED = 42;
constexpr UINT CP_ACP = 0;
constexpr int MAX_LEADBYTES = 12;

struct CPINFO {
  UINT MaxCharSize;
  BYTE DefaultChar[2];
  BYTE LeadByte[MAX_LEADBYTES];
};

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_FREE = 0x10000;

struct MEMORY_BASIC_INFORMATION {
  void* BaseAddress;
  void* AllocationBase;
  DWORD AllocationProtect;
  std::size_t RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr DWORD CONTROL_C_EXIT = 0xC000013A;

constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  void* ExceptionAddress;
  DWORD NumberParameters;
  // For an access violation: [0] 0 read / 1 write, [1] the data address.
  std::uintptr_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  void* ContextRecord;
};

constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG(WINAPI*)(EXCEPTION_POINTERS*);

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr int IDOK = 1;

// --- process --------------------------------------------------------------

// The command line as one text, program name first; the same on every call.
LPSTR GetCommandLineA();
// With a null module, the program's own file; otherwise the loaded object
// whose load base is `module`. Returns the bytes stored without the NUL,
// 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
[[noreturn]] void ExitProcess(UINT code);
DWORD GetLastError();
void SetLastError(DWORD code);

// --- console --------------------------------------------------------------

HANDLE GetStdHandle(DWORD which);
DWORD GetFileType(HANDLE handle);
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written,
               void* overlapped);
BOOL CloseHandle(HANDLE handle);

// --- file search and times --------------------------------------------------

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* entry);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* entry);
BOOL FindClose(HANDLE search);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* date, WORD* dosTime);
int GetSystemMetrics(int index);
BOOL GetCPInfo(UINT codePage, CPINFO* info);

// --- file copy --------------------------------------------------------------

constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;


// --- memory ---------------------------------------------------------------

HANDLE GetProcessHeap();
// Null when the request cannot be met; flags are ignored.
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes);
// Releases a block that HeapAlloc handed out and no other: the caller keeps
// track of its blocks.
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

// --- failures ---------------------------------------------------------------

// The loaded object (program or shared library) that holds `address`:
// committed, with the object's load base as AllocationBase. Any other
// address is reported free. Safe inside a signal handler.
std::size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info,
                         std::size_t size);
// Processor exceptions (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by the
// processor) reach `filter` as platform records, on an alternate stack. When
// the filter answers EXCEPTION_CONTINUE_SEARCH the signal takes its default
// action. A null filter restores the default actions.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER filter);
// Always EXCEPTION_EXECUTE_HANDLER: a debugger sees the signal first.
LONG UnhandledExceptionFilter(EXCEPTION_POINTERS* info);
// Writes caption and text to the controlling terminal; 0 when there is none.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
