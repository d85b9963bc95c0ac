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
BOOL DurableCopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);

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
