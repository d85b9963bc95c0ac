// Runs a static-pie program one instruction at a time under ptrace and
// prints the offset in its file image of every instruction it executes in
// its own image, once each, in the order first executed. Used by
// scripts/link-order: the processor's own choice among a C library
// function's variants shows here, where an emulator may choose another.
//
//   link-order-step PROGRAM [ARG]...   (standard output of PROGRAM: /dev/null)
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "../bench/traced_start.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "link-order-step: %s\n", what);
  _exit(2);
}

// The image's first mapping and its end: the lowest and highest addresses
// of the mappings of the program's file.
void ImageRange(pid_t pid, const std::string& path, std::uint64_t& low, std::uint64_t& high) {
  char real[4096];
  ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), real, sizeof real);
  if (length <= 0) Fail("cannot read the program's path");
  std::string file(real, static_cast<std::size_t>(length));
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  low = UINT64_MAX;
  high = 0;
  while (std::getline(maps, line)) {
    if (line.size() < file.size() || line.compare(line.size() - file.size(), file.size(), file) != 0) {
      continue;
    }
    std::uint64_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    std::uint64_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
    if (start < low) low = start;
    if (end > high) high = end;
  }
  (void)path;
  if (high == 0) Fail("the program's image is not mapped");
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__x86_64__)
  Fail("only x86-64 is traced");
#endif
  if (argc < 2) Fail("usage: link-order-step PROGRAM [ARG]...");
  pid_t pid = StartTraced(argv[1], argv + 1);
  if (pid < 0) Fail("the program did not start");
  int status;
  std::uint64_t low, high;
  ImageRange(pid, argv[1], low, high);
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::uint64_t> order;
  for (;;) {
    user_regs_struct registers;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) == 0) {
      std::uint64_t pc = registers.rip;
      if (pc >= low && pc < high && seen.insert(pc - low).second) order.push_back(pc - low);
    }
    if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) Fail("cannot step");
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
  }
  for (std::uint64_t offset : order) std::printf("%llx\n", static_cast<unsigned long long>(offset));
  return 0;
}
