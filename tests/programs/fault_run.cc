// Runs the real program with one platform call made to fail: every call of
// posix::calls but free and umask, which cannot fail, goes through a wrapper
// that counts it and fails the chosen one.
//
//   TANDREL_FAULT=name:N[:errno]  fail the Nth call of `name` ("*": the Nth
//                                 call of any name) with errno (default EIO,
//                                 ENOSPC for write; ENOMEM for malloc)
//   TANDREL_FAULT=name:N:kill     end the process with SIGKILL in place of
//                                 that call, as a crash would at that step
//   TANDREL_FAULT_LOG=path        append one line per call: its name, and
//                                 " FAILED" for the call that was failed
//
// Only this test program reads these variables; the product never does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/linux/calls.h"
#include "update/driver.h"

namespace {

posix::Calls real;
char faultName[64] = "";
long faultAt = 0;
int faultErrno = 0;
bool faultKills = false;
long callsOfAnyName = 0;
int logFd = -1;

// No heap and no stdio: malloc itself may be the call being counted.
void Log(const char* name, bool failed) {
  if (logFd < 0) return;
  char line[96];
  std::size_t length = std::strlen(name);
  std::memcpy(line, name, length);
  if (failed) {
    std::memcpy(line + length, " FAILED", 7);
    length += 7;
  }
  line[length++] = '\n';
  (void)!::write(logFd, line, length);
}

bool ShouldFail(const char* name, long& callsOfThisName) {
  ++callsOfThisName;
  ++callsOfAnyName;
  bool fail = faultAt > 0 &&
              (std::strcmp(faultName, "*") == 0 ? callsOfAnyName == faultAt
                                                : std::strcmp(faultName, name) == 0 &&
                                                      callsOfThisName == faultAt);
  Log(name, fail);
  if (fail && faultKills) ::kill(::getpid(), SIGKILL);
  return fail;
}

int DefaultErrno(const char* name) {
  if (std::strcmp(name, "write") == 0) return ENOSPC;
  if (std::strcmp(name, "malloc") == 0) return ENOMEM;
  return EIO;
}

template <typename Function>
struct Wrapper;

template <typename R, typename... A>
struct Wrapper<R (*)(A...)> {
  template <R (*posix::Calls::*Member)(A...), const char* Name>
  static R Call(A... args) {
    static long calls = 0;
    if constexpr (!std::is_void_v<R>) {  // a release cannot fail
      if (ShouldFail(Name, calls)) {
        errno = faultErrno != 0 ? faultErrno : DefaultErrno(Name);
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

#define TANDREL_WRAP(member)                                                    \
  do {                                                                          \
    static constexpr char name[] = #member;                                     \
    posix::calls.member =                                                       \
        &Wrapper<decltype(posix::Calls::member)>::Call<&posix::Calls::member, name>; \
  } while (false)

void InstallWrappers() {
  TANDREL_WRAP(write);
  TANDREL_WRAP(fstat);
  TANDREL_WRAP(close);
  TANDREL_WRAP(opendir);
  TANDREL_WRAP(readdir);
  TANDREL_WRAP(closedir);
  TANDREL_WRAP(fstatat);
  TANDREL_WRAP(openat);
  TANDREL_WRAP(read);
  TANDREL_WRAP(ioctl_ficlone);
  TANDREL_WRAP(copy_file_range);
  TANDREL_WRAP(fsync);
  TANDREL_WRAP(futimens);
  TANDREL_WRAP(fchmod);
  TANDREL_WRAP(fchown);
  TANDREL_WRAP(linkat);
  TANDREL_WRAP(renameat);
  TANDREL_WRAP(unlinkat);
  TANDREL_WRAP(readlinkat);
  TANDREL_WRAP(faccessat);
  TANDREL_WRAP(ftruncate);
  TANDREL_WRAP(fallocate);
  TANDREL_WRAP(getrandom);
  TANDREL_WRAP(malloc);
  TANDREL_WRAP(sendfile);
  TANDREL_WRAP(pread);
  TANDREL_WRAP(pwrite);
  TANDREL_WRAP(lseek);
  TANDREL_WRAP(renameat2);
  TANDREL_WRAP(statx);
  TANDREL_WRAP(listxattr);
  TANDREL_WRAP(getxattr);
  TANDREL_WRAP(fsetxattr);
  TANDREL_WRAP(fremovexattr);
  TANDREL_WRAP(sigaction);
  TANDREL_WRAP(raise);
  TANDREL_WRAP(fstatfs);
  TANDREL_WRAP(utimensat);
  // umask cannot fail: it is not counted.
}

void ReadFault() {
  const char* spec = std::getenv("TANDREL_FAULT");
  if (spec == nullptr || *spec == '\0') return;
  const char* colon = std::strchr(spec, ':');
  std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - spec) : 0;
  if (colon == nullptr || length >= sizeof faultName) std::abort();
  std::memcpy(faultName, spec, length);
  char* end = nullptr;
  faultAt = std::strtol(colon + 1, &end, 10);
  if (std::strcmp(end, ":kill") == 0) {
    faultKills = true;
  } else if (*end == ':') {
    faultErrno = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  }
}

}  // namespace

int main() {
  ReadFault();
  if (const char* log = std::getenv("TANDREL_FAULT_LOG")) {
    logFd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  real = posix::calls;
  InstallWrappers();
  TandrelMain();
}
