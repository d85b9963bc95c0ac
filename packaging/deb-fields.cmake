# Run by CPack after it made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# adds the Static-Built-Using field, which CPack cannot write, naming the
# source package and version of each library the link map shows linked in,
# and says loudly when the package names the placeholder maintainer.
if(CPACK_TANDREL_MAINTAINER STREQUAL CPACK_TANDREL_PLACEHOLDER)
  message(WARNING "\n*** The package names the placeholder maintainer "
    "\"${CPACK_TANDREL_PLACEHOLDER}\": configure with "
    "-DTANDREL_MAINTAINER=\"Name <address>\" before publishing it. ***\n")
endif()
if(NOT CPACK_TANDREL_LINK_MAP)
  return()
endif()

# The archives and objects from outside the build tree that gave the program
# code or data.
file(STRINGS ${CPACK_TANDREL_LINK_MAP} lines REGEX "[.][ao][(:]")
set(inputs "")
foreach(line IN LISTS lines)
  if(line MATCHES "[ \t](/[^ \t():]+[.][ao])[(:]")
    set(input ${CMAKE_MATCH_1})
    string(FIND "${input}" "${CPACK_TANDREL_BUILD_DIR}/" inside)
    if(NOT inside EQUAL 0)
      list(APPEND inputs ${input})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES inputs)

set(sources "")
foreach(input IN LISTS inputs)
  get_filename_component(real ${input} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE status
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    # Debian's lists name a library by the path it was installed at.
    execute_process(COMMAND dpkg-query -S ${input} OUTPUT_VARIABLE owner RESULT_VARIABLE status
      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${input} is linked into the program, but no Debian package holds it")
  endif()
  string(REGEX REPLACE ":.*" "" package "${owner}")
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" ${package}
    OUTPUT_VARIABLE source RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no source package known for ${package}")
  endif()
  list(APPEND sources "${source}")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources ", " built_using)
if(built_using STREQUAL "")
  return()
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "[.]deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${built_using}\nDescription:" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
