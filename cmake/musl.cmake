# The static Linux program over musl and libc++, built with clang and lld
# beside the glibc build of the same tree (whose tests link GoogleTest, which
# Debian builds for glibc and libstdc++). glibc's static start-up sizes the
# caches with dozens of CPUID instructions, each a trap on many virtual
# machines; musl's does nothing of the kind. Every flag of that build is
# here: tandrel_musl(TARGET) makes an executable such a program, and
# tandrel_musl_link_order(TARGET) links it in the product's link order.
#
# Debian's packages: musl-dev (its headers and libc.a), libc++-14-dev,
# libc++abi-14-dev, libunwind-14-dev, lld, clang. The kernel's own headers
# (linux/, asm/, asm-generic/) come after musl's, through a directory of
# links to them alone, so that no glibc header can fill a gap in musl's.

set(TANDREL_MUSL_TRIPLE x86_64-linux-musl)
set(TANDREL_MUSL_INCLUDE /usr/include/${TANDREL_MUSL_TRIPLE})
set(TANDREL_MUSL_LIB /usr/lib/${TANDREL_MUSL_TRIPLE})
set(TANDREL_LIBCXX_INCLUDE /usr/lib/llvm-14/include/c++/v1)
set(TANDREL_LIBCXX_LIB /usr/lib/llvm-14/lib)

function(tandrel_musl_check out)
  set(${out} OFF PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    return()
  endif()
  foreach(file ${TANDREL_MUSL_LIB}/libc.a ${TANDREL_MUSL_LIB}/rcrt1.o
               ${TANDREL_LIBCXX_LIB}/libc++.a ${TANDREL_LIBCXX_LIB}/libc++abi.a
               ${TANDREL_LIBCXX_LIB}/libunwind.a ${TANDREL_LIBCXX_INCLUDE}/string)
    if(NOT EXISTS ${file})
      message(STATUS "musl build: ${file} missing (scripts/deps installs it)")
      return()
    endif()
  endforeach()
  find_program(TANDREL_LLD ld.lld)
  if(NOT TANDREL_LLD)
    message(STATUS "musl build: ld.lld missing (scripts/deps installs it)")
    return()
  endif()
  set(${out} ON PARENT_SCOPE)
endfunction()

set(TANDREL_KERNEL_INCLUDE ${CMAKE_BINARY_DIR}/musl-kernel-include)
file(MAKE_DIRECTORY ${TANDREL_KERNEL_INCLUDE})
foreach(dir /usr/include/linux /usr/include/asm-generic /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/asm)
  get_filename_component(name ${dir} NAME)
  if(EXISTS ${dir} AND NOT EXISTS ${TANDREL_KERNEL_INCLUDE}/${name})
    file(CREATE_LINK ${dir} ${TANDREL_KERNEL_INCLUDE}/${name} SYMBOLIC)
  endif()
endforeach()

# libgcc.a gives the compiler's helper routines (clang's own builtins library
# is not packaged apart on Debian); the C library comes last but for it.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --rtlib=libgcc -print-libgcc-file-name
  OUTPUT_VARIABLE TANDREL_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

set(TANDREL_MUSL_COMPILE_OPTIONS
  --target=${TANDREL_MUSL_TRIPLE}
  -nostdinc -nostdinc++
  "SHELL:-isystem ${TANDREL_LIBCXX_INCLUDE}"
  "SHELL:-isystem ${TANDREL_MUSL_INCLUDE}"
  "SHELL:-isystem ${TANDREL_KERNEL_INCLUDE}")
# No crti.o or crtn.o: nothing here puts code in .init (constructors go
# through .init_array), and without them musl calls an empty _init of its
# own instead of a page of its own at the end of the code. No RELRO: musl's
# static start-up never makes the relocated data read-only, and without the
# page boundary RELRO needs, that data shares its pages with .data.
# Separate loadable segments: the data starts a page of its own, so that it
# and the hot start of .bss take two pages, not the tail of the code's last
# page and two more.
set(TANDREL_MUSL_LINK_OPTIONS
  --target=${TANDREL_MUSL_TRIPLE} -fuse-ld=lld -nostdlib -static-pie
  -Wl,--gc-sections -Wl,-z,norelro -Wl,-z,separate-loadable-segments
  ${TANDREL_MUSL_LIB}/rcrt1.o)
set(TANDREL_MUSL_LINK_LIBRARIES
  ${TANDREL_LIBCXX_LIB}/libc++.a ${TANDREL_LIBCXX_LIB}/libc++abi.a
  ${TANDREL_LIBCXX_LIB}/libunwind.a
  ${TANDREL_MUSL_LIB}/libc.a ${TANDREL_LIBGCC})

# An object library of the product's own sources, compiled once for every
# musl program.
function(tandrel_musl_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TANDREL_MUSL_COMPILE_OPTIONS})
endfunction()

function(tandrel_musl target)
  target_compile_options(${target} PRIVATE ${TANDREL_MUSL_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${TANDREL_MUSL_LINK_OPTIONS})
  target_link_libraries(${target} PRIVATE ${TANDREL_MUSL_LINK_LIBRARIES})
endfunction()

# What a run of the program that finds nothing to do touches, gathered at
# the front of each section (cmake/musl-order.txt, written by
# scripts/link-order-musl).
function(tandrel_musl_link_order target)
  set(order ${PROJECT_SOURCE_DIR}/cmake/musl-order.txt)
  target_link_options(${target} PRIVATE
    -Wl,--symbol-ordering-file=${order} -Wl,--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
endfunction()

# What musl's program links beside the product's sources.
set(TANDREL_MUSL_SOURCES
  ${PROJECT_SOURCE_DIR}/src/platform/linux/libcxx_fortify.cc
  ${PROJECT_SOURCE_DIR}/src/platform/linux/libcxxabi_handlers.cc)
