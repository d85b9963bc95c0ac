// Runs the real program with one platform call made to fail
// (tests/support/nth_call.h).
//
//   TANDREL_FAULT=name:N[:errno]  fail the Nth call of `name` ("*": the Nth
//                                 call of any name) with errno (default EIO,
//                                 ENOSPC for write; ENOMEM for malloc)
//   TANDREL_FAULT=name:N:kill     end the process with SIGKILL in place of
//                                 that call, as a crash would at that step
//   TANDREL_FAULT=name:N:sigS     send signal S to the process just before
//                                 that call, which is then made
//   TANDREL_FAULT_LOG=path        append one line per call: its name, and
//                                 " FAILED" for the call that was failed
//
// Only this test program reads these variables; the product never does.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "../support/nth_call.h"
#include "update/driver.h"

namespace {

// Reads TANDREL_FAULT into `fault`; the name stays in the environment.
void ReadFault(test::nth_call::Fault& fault) {
  static char name[64];
  const char* spec = std::getenv("TANDREL_FAULT");
  if (spec == nullptr || *spec == '\0') return;
  const char* colon = std::strchr(spec, ':');
  std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - spec) : 0;
  if (colon == nullptr || length >= sizeof name) std::abort();
  std::memcpy(name, spec, length);
  fault.name = name;
  char* end = nullptr;
  fault.at = std::strtol(colon + 1, &end, 10);
  if (std::strcmp(end, ":kill") == 0) {
    fault.kills = true;
  } else if (std::strncmp(end, ":sig", 4) == 0) {
    fault.signal = static_cast<int>(std::strtol(end + 4, nullptr, 10));
  } else if (*end == ':') {
    fault.error = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  }
}

}  // namespace

int main() {
  test::nth_call::Fault fault;
  ReadFault(fault);
  if (const char* log = std::getenv("TANDREL_FAULT_LOG")) {
    fault.logFd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  test::nth_call::Install(fault, test::nth_call::Counted::AllCalls);
  TandrelMain();
}
