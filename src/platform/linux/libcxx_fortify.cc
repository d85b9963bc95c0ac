// Debian builds libc++.a with glibc's fortified headers, so a few of its
// objects call glibc's checked variants of three C library functions, which
// musl does not have. These give them to the musl program: each does the
// check the fortified call asks for (a copy larger than the object it
// writes ends the process, as glibc's does) and then the plain function.
// The glibc program never links this file.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

void* __memmove_chk(void* to, const void* from, std::size_t count, std::size_t toSize) {
  if (count > toSize) std::abort();
  return std::memmove(to, from, count);
}

// The flag only asks for stricter format checks, which musl's vfprintf
// does not offer; the output is the same.
int __vfprintf_chk(std::FILE* stream, int, const char* format, std::va_list args) {
  return std::vfprintf(stream, format, args);
}

int __fprintf_chk(std::FILE* stream, int, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int written = std::vfprintf(stream, format, args);
  va_end(args);
  return written;
}

}  // extern "C"
