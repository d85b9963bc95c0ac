#include "platform/windows_calls.h"

#if defined(_WIN32)
#include "platform/win32/text.h"
#endif

namespace platform {

WindowsCalls calls = {
#if defined(_WIN32)
    // The program's texts leave as UTF-16 to a console, in the ANSI code
    // page elsewhere.
    ::GetStdHandle,   ::GetFileType, win32::WriteText, ::CloseHandle,
#else
    ::GetStdHandle,   ::GetFileType, ::WriteFile, ::CloseHandle,
#endif
    ::GetProcessHeap, ::HeapAlloc,   ::HeapFree,
};

}  // namespace platform
