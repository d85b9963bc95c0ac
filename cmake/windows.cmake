# The Windows program: its package and its tests. Included by the top-level
# CMakeLists.txt in a cross build (cmake/mingw-w64-*.cmake).

# The application manifest goes into the program as a resource.
enable_language(RC)
target_sources(tandrel PRIVATE src/platform/win32/tandrel.rc)
set_property(SOURCE src/platform/win32/tandrel.rc APPEND PROPERTY OBJECT_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/platform/win32/tandrel.manifest)

# What a Windows user unpacks: tandrel.exe, the README and the licence, side
# by side; the texts with CR LF line ends, so that Notepad shows their lines.
install(TARGETS tandrel RUNTIME DESTINATION .)
foreach(note README.md:README.md LICENSE:LICENSE.txt)
  string(REPLACE ":" ";" note ${note})
  list(GET note 0 from)
  list(GET note 1 to)
  file(READ ${PROJECT_SOURCE_DIR}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/notes/${to} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/notes/README.md ${CMAKE_BINARY_DIR}/notes/LICENSE.txt
  DESTINATION .)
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
