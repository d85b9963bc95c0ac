/*
 * Runs the built programs as child processes and collects their output, exit code or signal under
 * one deadline, and provides temporary directories and small file helpers for tests. Run forks,
 * points descriptors 0 to 2 at /dev/null, the pipes, a file or a given descriptor, applies the
 * directory, environment, limits and user, then execs. The parent drains the pipes with poll and
 * then reaps the child, killing it once the deadline passes. A run as another user execs a copy
 * kept by Reachable in a directory every user can enter. Setup failures throw std::runtime_error
 * carrying strerror(errno).
 */
#include "support/process.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace test {

namespace {

// Only meaningful right after the failing call, while errno still holds its error.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads until end of file; an error other than EINTR also ends it, keeping what was already read.
std::string ReadAll(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Copies of programs in a directory that every user may enter, for runs as
// another user: the build tree may lie in a directory only root can reach.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Each program is copied once; later calls return the same path. The count prefix keeps two
  // programs with the same file name apart: a/tool then b/tool become "0-tool" and "1-tool".
  const std::string& Of(const std::string& program) {
    auto found = copies_.find(program);
    if (found != copies_.end()) return found->second;
    // The directory is made on the first copy and widened from mkdtemp's 0700 so that another user
    // can enter it.
    if (dir_.empty()) {
      char name[] = "/tmp/tandrel-bin-XXXXXX";
      if (::mkdtemp(name) == nullptr) Fail("mkdtemp");
      dir_ = name;
      ::chmod(name, 0755);
    }
    std::string copy = dir_ + "/" + std::to_string(copies_.size()) + "-" +
                       std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy);
    ::chmod(copy.c_str(), 0755);
    return copies_.emplace(program, copy).first->second;
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> copies_;
};

const std::string& Reachable(const std::string& program) {
  // One set of copies for the whole test process, removed by the destructor when the process
  // exits.
  static ReachableCopies copies;
  return copies.Of(program);
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  int pipeFds[2] = {-1, -1};
  int fileFd = -1;
  int errFds[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's ends out of the executed program; dup2 onto 1 or 2 makes a copy
  // without that flag, so the child still writes through it.
  if (options.output == Output::Pipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
  if (::pipe2(errFds, O_CLOEXEC) != 0) Fail("pipe");
  if (options.output == Output::File) {
    // Unlinked at once: the open descriptor keeps the file alive and nothing is left in /tmp.
    char name[] = "/tmp/tandrel-out-XXXXXX";
    fileFd = ::mkstemp(name);
    if (fileFd < 0) Fail("mkstemp");
    ::unlink(name);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::string program = options.program.empty() ? argv.at(0) : options.program;
  // Only a path with a slash is replaced; execv does no PATH search, so a bare name stays as
  // given.
  if (options.uid != 0 && program.find('/') != std::string::npos) program = Reachable(program);

  pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  // Standard input on /dev/null, so the child never waits for input from the test.
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    switch (options.output) {
      case Output::Pipe: ::dup2(pipeFds[1], 1); break;
      case Output::File: ::dup2(fileFd, 1); break;
      case Output::Closed: ::close(1); break;
      case Output::GivenFd: ::dup2(options.fd, 1); break;
    }
    ::dup2(errFds[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    // Set after fork, so only the child's environment changes; the strings stay valid in the
    // child's copy of memory until exec.
    for (const std::string& entry : options.env) ::putenv(const_cast<char*>(entry.c_str()));
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                             static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.dataLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.dataLimit),
                             static_cast<rlim_t>(options.dataLimit)};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
    // The group is set first, because once setuid gives up root the group can no longer change.
    // Exit codes 126, 125 and 127 tell a failed chdir, a failed change of user and a failed exec
    // apart in RunResult::exitCode.
    if (options.uid != 0) {
      if (::setgid(options.uid) != 0 || ::setuid(options.uid) != 0) ::_exit(125);
    }
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }

  RunResult result;
  // One deadline bounds both reading and reaping: 60 seconds with a scale of 3 allows 180 in all.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::seconds(options.timeoutSeconds * TANDREL_TIMEOUT_SCALE);
  // Both pipes are read until both are closed, so that neither fills.
  struct Stream {
    int fd;
    std::string* text;
  };
  std::vector<Stream> open;
  if (options.output == Output::Pipe) {
    ::close(pipeFds[1]);
    open.push_back({pipeFds[0], &result.out});
  }
  ::close(errFds[1]);
  open.push_back({errFds[0], &result.err});
  char buffer[65536];
  while (!open.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    // Streams still open here are closed after the loop.
    if (left <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd polls[2];
    for (size_t i = 0; i < open.size(); ++i) polls[i] = {open[i].fd, POLLIN, 0};
    // A timeout or an interrupted poll returns 0 or less and loops back to recheck the deadline.
    int ready = ::poll(polls, open.size(), static_cast<int>(left));
    if (ready <= 0) continue;
    // Walking backwards lets erase at i leave the entries still to visit, and their polls slots,
    // in step.
    for (size_t i = open.size(); i-- > 0;) {
      if (polls[i].revents == 0) continue;
      ssize_t n = ::read(open[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of file, or an error, ends that stream; this happens only once the child and
      // everything that inherited the write end have closed it.
      if (n <= 0) {
        ::close(open[i].fd);
        open.erase(open.begin() + static_cast<long>(i));
        continue;
      }
      open[i].text->append(buffer, static_cast<size_t>(n));
    }
  }
  for (const Stream& stream : open) ::close(stream.fd);
  int status = 0;
  // Polled every millisecond rather than blocking, so a child that closed its pipes but keeps
  // running is still killed at the deadline, then reaped.
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(1000);
  }
  // A signalled child leaves exitCode at -1, and an exited one leaves signal at 0.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // The child wrote through the shared offset, so the file is rewound before reading.
  if (options.output == Output::File) {
    ::lseek(fileFd, 0, SEEK_SET);
    result.out = ReadAll(fileFd);
    ::close(fileFd);
  }
  if (!options.otherProgram && !result.err.empty()) {
    ADD_FAILURE() << program << " wrote to standard error: " << result.err;
  }
  return result;
}

// With a user, a forked child runs the reachable copy in this process's environment, with standard
// error inherited; a failed fork also returns -1. Otherwise posix_spawn runs args[0] as a path,
// and `env`, when given, replaces the whole environment.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>* env,
            uid_t uid) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (uid != 0) {
    std::string program = Reachable(argv.at(0));
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(125);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  // The environment array must end with a null entry, as the argument array does.
  std::vector<char*> entries;
  if (env != nullptr) {
    for (const std::string& entry : *env) entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                    env != nullptr ? entries.data() : environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Marked as another's program, so the shell's standard error does not fail the test.
int Shell(const std::string& command) {
  RunOptions options;
  options.otherProgram = true;
  return Run({"/bin/sh", "-c", command}, options).exitCode;
}

std::string TandrelPath() { return TANDREL_EXE; }

RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {TandrelPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, options);
}

std::string TestProgramPath(const std::string& name) {
  return std::string(TEST_PROGRAM_DIR) + "/" + name;
}

// Every entry gets test::LineEnd(), the last included: {"a", "b"} gives "a", an end, "b", an end.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + test::LineEnd();
  return text;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tandrel-test-XXXXXX";
  // mkdtemp rewrites its buffer in place, so it gets a writable, terminated copy of the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) Fail("mkdtemp");
  path_ = name.data();
}

namespace {

// lstat makes a symlink removed as itself, never followed; chmod 0700 first lets a directory a
// test made unreadable or read-only still be listed and emptied. Errors are ignored.
void RemoveTree(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
      while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) Fail("open " + path);
  out << text;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  // The zeroed stat is still returned, so the test goes on after recording the failure.
  if (::lstat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path << ": " << std::strerror(errno);
  return info;
}

// Access and modification times are set alike, following a symlink at the path.
void SetMtime(const std::string& path, long long seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("utimensat " + path);
}

long long LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // -1 leaves it to mktime whether daylight saving applies: LocalTime(2021, 6, 1, 12) sets tm_year
  // 121 and tm_mon 5.
  parts.tm_isdst = -1;
  return static_cast<long long>(::mktime(&parts));
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (struct dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    // Names starting with '.' are only "." and "..", since descriptor entries are numbers; without
    // /proc the count is 0.
    --count;  // the directory stream's own descriptor
  }
  return count;
}

}  // namespace test
