# What both Windows cross builds share; the toolchain file of each names its
# target triple first. The -posix compiler has GCC's POSIX thread
# model, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${TANDREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_C_COMPILER ${TANDREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${TANDREL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TANDREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
