// Fails one platform call, the Nth of a name or of any name: the calls of
// posix::calls that can fail (all but free and umask) go through a wrapper
// that counts them and fails the chosen one. Used in this process by the
// copy's tests and, through tests/programs/fault_run, by whole runs of the
// program. Header-only: the test program links no
// test support. No heap and no stdio in the wrappers: malloc itself may be
// the call being counted.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "platform/linux/calls.h"
#include "platform/windows_calls.h"

namespace test::nth_call {

struct Fault {
  const char* name = "*";  // "*": the Nth call of any name
  long at = 0;             // N, from 1; 0 fails nothing
  int error = 0;           // errno; 0 for EIO (ENOSPC for write, ENOMEM for malloc)
  bool kills = false;      // SIGKILL in place of the call, as a crash would
  int signal = 0;          // this signal sent just before the call, which is then made
  int logFd = -1;          // one line per call: its name, " FAILED" for the one failed
};

// Which calls are counted. A test in this process leaves out the heap (it
// serves the test too; HeapAlloc and malloc), raise (it only follows a signal), and the calls
// that only clean up or that the copy never makes.
enum class Counted { CopyCalls, AllCalls };

inline posix::Calls real;
inline decltype(platform::WindowsCalls::HeapAlloc) realHeapAlloc = nullptr;
inline Fault fault;
inline char faultName[64] = "*";
inline long callsOfAnyName = 0;
inline unsigned generation = 0;  // a new Install starts every count again

inline void Log(const char* name, bool failed) {
  if (fault.logFd < 0) return;
  char line[96];
  std::size_t length = std::strlen(name);
  std::memcpy(line, name, length);
  if (failed) {
    std::memcpy(line + length, " FAILED", 7);
    length += 7;
  }
  line[length++] = '\n';
  (void)!::write(fault.logFd, line, length);
}

inline bool ShouldFail(const char* name, long& callsOfThisName) {
  ++callsOfThisName;
  ++callsOfAnyName;
  bool fail = fault.at > 0 && (std::strcmp(faultName, "*") == 0
                                   ? callsOfAnyName == fault.at
                                   : std::strcmp(faultName, name) == 0 &&
                                         callsOfThisName == fault.at);
  Log(name, fail);
  if (fail && fault.kills) ::kill(::getpid(), SIGKILL);
  if (fail && fault.signal != 0) {
    ::kill(::getpid(), fault.signal);
    return false;
  }
  return fail;
}

inline int DefaultErrno(const char* name) {
  if (std::strcmp(name, "write") == 0) return ENOSPC;
  if (std::strcmp(name, "malloc") == 0) return ENOMEM;
  return EIO;
}

// The runtime's blocks: most come from the heap's own arena and never reach
// malloc, so the heap call itself is counted (as "HeapAlloc").
inline void* HeapAllocCall(HANDLE heap, DWORD flags, std::size_t bytes) {
  static constexpr char name[] = "HeapAlloc";
  static long calls = 0;
  static unsigned seen = 0;
  if (seen != generation) {
    seen = generation;
    calls = 0;
  }
  if (ShouldFail(name, calls)) {
    errno = fault.error != 0 ? fault.error : ENOMEM;
    return nullptr;
  }
  return realHeapAlloc(heap, flags, bytes);
}

template <typename Function>
struct Wrapper;

template <typename R, typename... A>
struct Wrapper<R (*)(A...)> {
  template <R (*posix::Calls::*Member)(A...), const char* Name>
  static R Call(A... args) {
    static long calls = 0;
    static unsigned seen = 0;
    if (seen != generation) {
      seen = generation;
      calls = 0;
    }
    if constexpr (!std::is_void_v<R>) {  // a release cannot fail
      if (ShouldFail(Name, calls)) {
        errno = fault.error != 0 ? fault.error : DefaultErrno(Name);
        if constexpr (std::is_pointer_v<R>) {
          return nullptr;
        } else {
          return static_cast<R>(-1);
        }
      }
    }
    return (real.*Member)(args...);
  }
};

#define TANDREL_NTH_CALL_WRAP(member)                                                 \
  do {                                                                                \
    static constexpr char name[] = #member;                                           \
    posix::calls.member = &::test::nth_call::Wrapper<decltype(posix::Calls::member)>:: \
        Call<&posix::Calls::member, name>;                                            \
  } while (false)

// Puts the counting wrappers over the calls as they stand now; the caller
// puts the table back when done.
inline void Install(const Fault& chosen, Counted counted) {
  fault = chosen;
  std::size_t length = std::strlen(chosen.name);
  if (length >= sizeof faultName) length = sizeof faultName - 1;
  std::memcpy(faultName, chosen.name, length);
  faultName[length] = '\0';
  callsOfAnyName = 0;
  ++generation;
  real = posix::calls;
  TANDREL_NTH_CALL_WRAP(write);
  TANDREL_NTH_CALL_WRAP(fstat);
  TANDREL_NTH_CALL_WRAP(fstatat);
  TANDREL_NTH_CALL_WRAP(openat);
  TANDREL_NTH_CALL_WRAP(read);
  TANDREL_NTH_CALL_WRAP(ioctl_ficlone);
  TANDREL_NTH_CALL_WRAP(copy_file_range);
  TANDREL_NTH_CALL_WRAP(fsync);
  TANDREL_NTH_CALL_WRAP(futimens);
  TANDREL_NTH_CALL_WRAP(fchmod);
  TANDREL_NTH_CALL_WRAP(fchown);
  TANDREL_NTH_CALL_WRAP(linkat);
  TANDREL_NTH_CALL_WRAP(renameat);
  TANDREL_NTH_CALL_WRAP(readlinkat);
  TANDREL_NTH_CALL_WRAP(faccessat);
  TANDREL_NTH_CALL_WRAP(ftruncate);
  TANDREL_NTH_CALL_WRAP(fallocate);
  TANDREL_NTH_CALL_WRAP(getrandom);
  TANDREL_NTH_CALL_WRAP(sendfile);
  TANDREL_NTH_CALL_WRAP(pread);
  TANDREL_NTH_CALL_WRAP(pwrite);
  TANDREL_NTH_CALL_WRAP(lseek);
  TANDREL_NTH_CALL_WRAP(renameat2);
  TANDREL_NTH_CALL_WRAP(statx);
  TANDREL_NTH_CALL_WRAP(listxattr);
  TANDREL_NTH_CALL_WRAP(getxattr);
  TANDREL_NTH_CALL_WRAP(fsetxattr);
  TANDREL_NTH_CALL_WRAP(fremovexattr);
  TANDREL_NTH_CALL_WRAP(sigaction);
  TANDREL_NTH_CALL_WRAP(fstatfs);
  TANDREL_NTH_CALL_WRAP(flock);
  TANDREL_NTH_CALL_WRAP(ofd_lock);
  TANDREL_NTH_CALL_WRAP(flistxattr);
  TANDREL_NTH_CALL_WRAP(fgetxattr);
  if (counted == Counted::CopyCalls) return;
  TANDREL_NTH_CALL_WRAP(close);
  TANDREL_NTH_CALL_WRAP(opendir);
  TANDREL_NTH_CALL_WRAP(readdir);
  TANDREL_NTH_CALL_WRAP(closedir);
  TANDREL_NTH_CALL_WRAP(unlinkat);
  TANDREL_NTH_CALL_WRAP(malloc);
  realHeapAlloc = platform::calls.HeapAlloc;
  platform::calls.HeapAlloc = HeapAllocCall;
  TANDREL_NTH_CALL_WRAP(raise);
  TANDREL_NTH_CALL_WRAP(utimensat);
  // umask cannot fail: it is not counted.
}

#undef TANDREL_NTH_CALL_WRAP

}  // namespace test::nth_call
