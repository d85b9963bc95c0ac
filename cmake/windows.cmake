# The Windows program: its package and its tests. Included by the top-level
# CMakeLists.txt in a cross build (cmake/mingw-w64-*.cmake).

# The application manifest goes into the program as a resource.
enable_language(RC)
target_sources(tandrel PRIVATE src/platform/win32/tandrel.rc)
set_property(SOURCE src/platform/win32/tandrel.rc APPEND PROPERTY OBJECT_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/platform/win32/tandrel.manifest)
# The version resource's numbers.
if(NOT PROJECT_VERSION_PATCH)
  set(PROJECT_VERSION_PATCH 0)
endif()
set_property(SOURCE src/platform/win32/tandrel.rc APPEND PROPERTY COMPILE_DEFINITIONS
  TANDREL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} TANDREL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  TANDREL_VERSION_PATCH=${PROJECT_VERSION_PATCH})
# Which libraries the program holds, for the notices the package check
# compares them with.
target_link_options(tandrel PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/tandrel.map)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TANDREL_WINDOWS_NAME win32)
  set(TANDREL_BITS 32)
else()
  set(TANDREL_WINDOWS_NAME win64)
  set(TANDREL_BITS 64)
endif()

# What a Windows user unpacks: one folder, tandrel-VERSION-winNN, with
# tandrel.exe, a README for Windows users, the licence and the notices of the
# runtime linked in; the texts with CR LF line ends, so that Notepad shows
# their lines. The README's batch example is the one the tests run from
# README.md.
install(TARGETS tandrel RUNTIME DESTINATION .)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "### In a Windows batch file" start)
if(start GREATER_EQUAL 0)
  string(SUBSTRING "${readme}" ${start} -1 readme)
  string(FIND "${readme}" "```bat\n" start)
endif()
if(start LESS 0)
  message(FATAL_ERROR "README.md has no batch example under \"### In a Windows batch file\"")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 example)
string(FIND "${example}" "\n```" end)
string(SUBSTRING "${example}" 0 ${end} example)
string(REGEX REPLACE "\n([^\n])" "\n    \\1" example "${example}")
set(TANDREL_BATCH_EXAMPLE "    ${example}\n")
set(TANDREL_VERSION ${PROJECT_VERSION})
configure_file(packaging/windows/README.txt.in ${CMAKE_BINARY_DIR}/notes/README.lf @ONLY)
set(notes ${CMAKE_BINARY_DIR}/notes/README.lf:README.txt ${PROJECT_SOURCE_DIR}/LICENSE:LICENSE.txt
  ${PROJECT_SOURCE_DIR}/packaging/windows/NOTICES.txt:NOTICES.txt)
foreach(note ${notes})
  string(REGEX MATCH "^(.*):([^:]*)$" note ${note})
  set(from ${CMAKE_MATCH_1})
  set(to ${CMAKE_MATCH_2})
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/notes/${to} "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/notes/${to} DESTINATION .)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
  ${PROJECT_SOURCE_DIR}/packaging/windows/NOTICES.txt)
set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VENDOR "Tandrel developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tandrel-${PROJECT_VERSION}-${TANDREL_WINDOWS_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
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
