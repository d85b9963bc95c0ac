#include "platform/windows_calls.h"

namespace platform {

WindowsCalls calls = {
    ::GetStdHandle,   ::GetFileType, ::WriteFile, ::CloseHandle,
    ::GetProcessHeap, ::HeapAlloc,   ::HeapFree,
};

}  // namespace platform
