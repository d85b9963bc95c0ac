// Starts commands directly with posix_spawn, without a shell in between: a
// shell loop adds a fork of its own to every run and squeezes every ratio
// towards 1. Used by bench/run.
//
//   spawn time ROUNDS RUNS [ROUNDS_FILE] -- LABEL PROGRAM [ARG]... [-- ...]...
//     Each round runs every command RUNS times in a row, the commands taking
//     turns and each round starting one command further along. Before the
//     first round each program's file is dropped from the page cache and run
//     once, so that every binary is measured as freshly read and then cached,
//     whichever was built or copied last; a first round warms up and is not
//     counted. Prints one tab-separated line per command: label, median time
//     of one run (µs), the median over the rounds of its time ÷ the first
//     command's within the round, the lowest and highest of those ratios, the
//     median minor page faults and the median processor time (user and
//     system, µs) of one run, both from rusage: figures that depend far less
//     on the machine's load than the time does; and the fewest and most minor
//     page faults of a run, which move with where address randomisation puts
//     the stack and the image. ROUNDS_FILE, if
//     given, gets a line per command and counted round: label, 1, and the
//     time of one run in seconds.
//   spawn memory RUNS -- LABEL PROGRAM [ARG]... [-- ...]
//     Runs each command RUNS times and prints label and the largest peak
//     resident size (KiB) of the process itself: VmHWM read at its exit stop
//     under ptrace. The rusage figure and /usr/bin/time count the pages of
//     the process that started it as well.
//   spawn cpuid
//     Prints the time of one CPUID instruction in µs (x86-64; "-" elsewhere).
//     The C library's start-up asks the processor about its caches with it
//     dozens of times in every program; where it traps to a hypervisor, it
//     is much of what any run costs.
//   spawn drop FILE...
//     Drops the files' pages from the page cache (a name without a slash is
//     looked up on PATH).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "traced_start.h"

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::string path;  // the program's file, found on PATH
  std::vector<double> seconds;
  std::vector<long> faults;
  std::vector<double> cpuSeconds;
  std::vector<double> ratios;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "spawn: %s\n", what.c_str());
  std::exit(2);
}

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) Fail("no program " + name + " on PATH");
    start = end + 1;
  }
}

// The commands after the first "--", each "LABEL PROGRAM ARG..." up to the next.
std::vector<Command> ParseCommands(int argc, char** argv, int first) {
  std::vector<Command> commands;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
      continue;
    }
    if (commands.empty()) Fail("a command list starts with --");
    Command& command = commands.back();
    if (command.label.empty()) {
      command.label = argv[i];
    } else {
      command.argv.emplace_back(argv[i]);
    }
  }
  for (Command& command : commands) {
    if (command.argv.empty()) Fail("command " + command.label + " names no program");
    command.path = FindProgram(command.argv[0]);
  }
  if (commands.empty()) Fail("no command");
  return commands;
}

void Drop(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<char*> ArgvOf(Command& command) {
  std::vector<char*> argv;
  for (std::string& arg : command.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

struct RunCost {
  long faults;
  double cpuSeconds;
};

// One run with standard output on /dev/null: its minor faults and
// processor time.
RunCost RunOnce(Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = ArgvOf(command);
  pid_t pid;
  int error = posix_spawn(&pid, command.path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Fail("cannot start " + command.path + ": " + std::strerror(error));
  int status;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("wait4");
  }
  if (WIFSIGNALED(status)) Fail(command.label + " ended by a signal");
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  return {usage.ru_minflt, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

template <class T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Time(int argc, char** argv) {
  if (argc < 5) Fail("usage: spawn time ROUNDS RUNS [ROUNDS_FILE] -- LABEL PROGRAM [ARG]...");
  const int rounds = std::atoi(argv[2]);
  const int runs = std::atoi(argv[3]);
  if (rounds < 1 || runs < 1) Fail("ROUNDS and RUNS are at least 1");
  std::FILE* roundsFile = nullptr;
  int first = 4;
  if (std::strcmp(argv[4], "--") != 0) {
    roundsFile = std::fopen(argv[4], "a");
    if (roundsFile == nullptr) Fail(std::string("cannot write ") + argv[4]);
    first = 5;
  }
  std::vector<Command> commands = ParseCommands(argc, argv, first);
  for (Command& command : commands) {
    Drop(command.path);
    RunOnce(command);
  }
  const std::size_t n = commands.size();
  std::vector<double> perRun(n);
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (static_cast<std::size_t>(round) + k) % n;
      Command& command = commands[i];
      std::vector<RunCost> costs;
      const double start = Now();
      for (int run = 0; run < runs; ++run) costs.push_back(RunOnce(command));
      perRun[i] = (Now() - start) / runs;
      if (round == 0) continue;
      command.seconds.push_back(perRun[i]);
      for (const RunCost& cost : costs) {
        command.faults.push_back(cost.faults);
        command.cpuSeconds.push_back(cost.cpuSeconds);
      }
      if (roundsFile != nullptr) {
        std::fprintf(roundsFile, "%s\t1\t%.9f\n", command.label.c_str(), perRun[i]);
      }
    }
    if (round == 0) continue;
    for (std::size_t i = 0; i < n; ++i) commands[i].ratios.push_back(perRun[i] / perRun[0]);
  }
  if (roundsFile != nullptr) std::fclose(roundsFile);
  for (const Command& command : commands) {
    std::printf("%s\t%.1f\t%.2f\t%.2f\t%.2f\t%ld\t%.0f\t%ld\t%ld\n", command.label.c_str(),
                Median(command.seconds) * 1e6, Median(command.ratios),
                *std::min_element(command.ratios.begin(), command.ratios.end()),
                *std::max_element(command.ratios.begin(), command.ratios.end()),
                Median(command.faults), Median(command.cpuSeconds) * 1e6,
                *std::min_element(command.faults.begin(), command.faults.end()),
                *std::max_element(command.faults.begin(), command.faults.end()));
  }
  return 0;
}

long HighWaterKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  Fail("no VmHWM for process " + std::to_string(pid));
}

// The process's own high-water mark, read when it stops at its exit.
long PeakOfOneRun(Command& command) {
  std::vector<char*> argv = ArgvOf(command);
  pid_t pid = StartTraced(command.path.c_str(), argv.data());
  if (pid < 0) Fail("cannot trace " + command.path);
  int status;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long kib = -1;
  for (;;) {
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      kib = HighWaterKib(pid);
    } else if (WIFSTOPPED(status)) {
      signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  if (kib < 0) Fail(command.label + " never reached its exit");
  return kib;
}

int Memory(int argc, char** argv) {
  if (argc < 4) Fail("usage: spawn memory RUNS -- LABEL PROGRAM [ARG]...");
  const int runs = std::atoi(argv[2]);
  if (runs < 1) Fail("RUNS is at least 1");
  for (Command& command : ParseCommands(argc, argv, 3)) {
    long most = 0;
    for (int run = 0; run < runs; ++run) most = std::max(most, PeakOfOneRun(command));
    std::printf("%s\t%ld\n", command.label.c_str(), most);
  }
  return 0;
}

int CpuidCost() {
#if defined(__x86_64__)
  constexpr int kTimes = 2000;
  unsigned a, b, c, d, sum = 0;
  const double start = Now();
  for (int i = 0; i < kTimes; ++i) {
    __cpuid_count(4, i & 3, a, b, c, d);
    sum += a;
  }
  std::printf("%.2f\n", (Now() - start) / kTimes * 1e6 + (sum == 1 ? 1e-9 : 0));
#else
  std::printf("-\n");
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "time") return Time(argc, argv);
  if (mode == "memory") return Memory(argc, argv);
  if (mode == "cpuid") return CpuidCost();
  if (mode == "drop") {
    for (int i = 2; i < argc; ++i) Drop(FindProgram(argv[i]));
    return 0;
  }
  Fail("usage: spawn time|memory|cpuid|drop ...");
}
