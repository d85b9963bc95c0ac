# Cross build of the 32-bit Windows program with Debian's MinGW-w64 compiler.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(TANDREL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
