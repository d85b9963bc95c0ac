# The Windows program: its package and its tests. Included by the top-level
# CMakeLists.txt in a cross build (cmake/mingw-w64-*.cmake).

# What a Windows user unpacks: tandrel.exe and the README, side by side.
install(TARGETS tandrel RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TANDREL_WINDOWS_NAME win32)
else()
  set(TANDREL_WINDOWS_NAME win64)
endif()
set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VENDOR "Tandrel developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tandrel-${PROJECT_VERSION}-${TANDREL_WINDOWS_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Tests run through Wine's loader itself (the /usr/bin/wine wrapper may pick
# a 32-bit loader that cannot start here), with a Wine prefix of the build
# tree's own, so that they never touch the home directory.
# A 32-bit program runs with the 32-bit loader (Debian's wine32:i386): on
# this machine when it has one that starts, otherwise in the emulated guest
# that scripts/win32-guest boots, which has it at the same path.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(wine_default /usr/lib/wine/wine)
else()
  set(wine_default /usr/lib/wine/wine64)
endif()
set(TANDREL_WINE_LOADER ${wine_default} CACHE FILEPATH "Wine's loader for this build's programs")
set(TANDREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${TANDREL_WINEPREFIX} WINEDEBUG=-all ${TANDREL_WINE_LOADER})

if(TANDREL_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
