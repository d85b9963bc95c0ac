// Starting a program stopped under ptrace, for the tools that watch a run
// from its first instruction: bench/spawn and scripts/link-order-step.
#pragma once

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts PATH with ARGV (ending in a null pointer), its standard output on
// /dev/null, and waits until it stops at its exec. Returns its process id,
// or -1 where it cannot be started or traced; the caller then resumes it
// with ptrace and reaps it.
inline pid_t StartTraced(const char* path, char* const argv[]) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(path, argv);
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  return pid;
}
