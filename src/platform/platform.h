// The one header that callers of the platform include. It gives the Windows
// calls the program is written against (the real ones from <windows.h> on
// Windows, the Linux backend's own declarations elsewhere) and adds the few
// contracts of our own that neither system offers as such.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// user32 stays out of the program's imports: loading it at start makes every
// run pay for the window system's start-up. The backend gives the two calls
// the program makes of it (below) and loads user32 only to show a message box.
#ifndef NOUSER
#define NOUSER
#endif
#include <windows.h>
#ifdef MB_OK
#error "include platform/platform.h before <windows.h>: the program does not import user32"
#endif
constexpr int SM_DBCSENABLED = 42;
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_ICONSTOP = 0x10;
// As user32's: SM_DBCSENABLED is answered from the ANSI code page, without
// user32; any other index is asked of user32 itself.
int GetSystemMetrics(int index);
// As user32's; user32 is loaded on the first call.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The volume-label bit of a FAT directory entry, which the file search filters
// by; <windows.h> has no name for it.
constexpr DWORD FILE_ATTRIBUTE_VOLUME = 0x08;
#else
#include "platform/linux/windows_api.h"
#endif

// --- the program's texts at the system's edge ------------------------------
// The runtime reaches the command line, module paths and the file search
// through these, so that each backend decides what the program's text is:
// the Linux backend's ANSI code page, or on Windows UTF-8 (precisely WTF-8,
// so that every name Windows can hold survives, unpaired surrogates too),
// which the Windows backend turns into UTF-16 for the wide calls.

#if defined(_WIN32)
// A directory entry as the search reports it, its name a text of the program
// (a name of 255 UTF-16 units takes at most 765 bytes). A symbolic link or
// junction reports what it leads to: attributes, times and size of its target.
struct TFindData {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH * 3 + 1];
};
// The code page of the program's texts: no byte of a character below 0x80,
// so no separator hides inside one.
constexpr UINT kTextCodePage = CP_UTF8;
// Room for any path Windows can hand over (32767 UTF-16 units) as a text.
constexpr DWORD kPathTextLimit = 32767 * 3 + 1;

// The command line as one text, program name first; the same on every call.
LPSTR CommandLineText();
// GetModuleFileName as a text: the bytes stored without the NUL, 0 on
// failure or when `size` is too small. Takes no heap memory.
DWORD ModuleFileText(HMODULE module, LPSTR buffer, DWORD size);
// FindFirstFile, FindNextFile and FindClose over TFindData. A link whose
// target cannot be reached is passed over, as a name that is not there.
HANDLE FindFirstText(LPCSTR pattern, TFindData* entry);
BOOL FindNextText(HANDLE search, TFindData* entry);
BOOL FindCloseText(HANDLE search);
// Whether the system reports the path as an existing directory.
bool IsExistingDirectory(LPCSTR path);

// How the system writes names and lines. Windows: the backslash and the
// colon separate (the forward slash too, as the system reads it), a drive
// letter leads, and a line ends in CR LF.
constexpr bool kWindowsPaths = true;
constexpr char kPathSeparators[] = "\\/:";
constexpr char kPathJoiner = '\\';
constexpr char kLineEnd[] = "\r\n";
// Switches begin with a slash; "--help" is no word of the system's.
constexpr bool kPosixSwitches = false;

// The system hands the program one command line, which the runtime splits;
// there are no arguments to take as they are.
constexpr bool kSplitCommandLine = true;
inline int ArgumentCount() { return 0; }
inline LPCSTR ArgumentText(int /*index*/) { return nullptr; }
#else
using TFindData = WIN32_FIND_DATAA;
constexpr UINT kTextCodePage = CP_ACP;
constexpr DWORD kPathTextLimit = MAX_PATH + 1;
inline LPSTR CommandLineText() { return GetCommandLineA(); }
inline DWORD ModuleFileText(HMODULE module, LPSTR buffer, DWORD size) {
  return GetModuleFileNameA(module, buffer, size);
}
inline HANDLE FindFirstText(LPCSTR pattern, TFindData* entry) {
  return FindFirstFileA(pattern, entry);
}
inline BOOL FindNextText(HANDLE search, TFindData* entry) { return FindNextFileA(search, entry); }
inline BOOL FindCloseText(HANDLE search) { return FindClose(search); }
// Whether the path names an existing directory: one lookup, which follows
// links.
bool IsExistingDirectory(LPCSTR path);

// How the system writes names and lines. Linux: the slash is the only
// separator, every other byte belongs to a name, there are no drives, and a
// line ends in LF alone.
constexpr bool kWindowsPaths = false;
constexpr char kPathSeparators[] = "/";
constexpr char kPathJoiner = '/';
constexpr char kLineEnd[] = "\n";
// "--help", "-h" and "--version", as every tool of the system answers them.
constexpr bool kPosixSwitches = true;

// The system hands the program its arguments one by one, each whole.
constexpr bool kSplitCommandLine = false;
// The number of arguments after the program name.
int ArgumentCount();
// Argument `index` (1 to ArgumentCount()) as the system gave it; null for
// any other index.
LPCSTR ArgumentText(int index);
#endif

// Copies a readable regular file over `newName` (a new file, or an existing
// writable regular file when `failIfExists` is 0). The destination holds
// either its old bytes or the whole copy, never a mix: the data is written
// to a new file beside it, its last-write time is set, it is flushed to
// disk, and only then does it take the destination's name. A destination
// that is a link to a file updates that file. Non-zero on success; on
// failure zero, GetLastError tells why, and the destination is as it was
// (or, where it had to be written in place, marked older than any source).
// Kept apart from the system's CopyFileA, which promises none of this. The
// paths are texts of the program; the Windows backend reaches them by the
// wide calls, at any length.
//
// The caller's decision to copy is asked again through `stillNewer` (when
// given) just before the new file takes the destination's name, so that a
// file another run or program put there meanwhile is judged as it is now.
// Among runs of this program the look and the rename are one step (a lock
// spans both). The answer: 1 to replace what stands there now, 0 when the
// source is not newer than it (the copy is then given up: zero, with
// kErrorNotNewer), -1 when it cannot be told (the copy fails). It must not
// raise or end the process.
using TStillNewer = int (*)(LPCSTR existing, LPCSTR newName);
// The last error of a copy given up because the destination became newer.
// Bit 29 marks a code of the program's own, which no system code uses.
constexpr DWORD kErrorNotNewer = 0x20000001;
BOOL DurableCopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists,
                      TStillNewer stillNewer = nullptr);

// Clears the floating-point unit and loads the control state that the
// runtime starts with: invalid operation, division by zero and overflow
// raise; underflow, denormal and inexact do not.
void ResetFloatingPoint();

// Offers an unhandled exception to a debugger: EXCEPTION_CONTINUE_SEARCH when
// one takes it, EXCEPTION_EXECUTE_HANDLER when the program reports it itself.
// Windows' own UnhandledExceptionFilter would call the program's top-level
// filter again, so the Windows backend asks whether a debugger is present.
#if defined(_WIN32)
LONG OfferToDebugger(EXCEPTION_POINTERS* info);
#else
inline LONG OfferToDebugger(EXCEPTION_POINTERS* info) { return UnhandledExceptionFilter(info); }
#endif
