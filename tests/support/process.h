// Running the built programs as real processes, and temporary directories.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

// Where a run's standard output goes.
enum class Output {
  Pipe,      // captured through a pipe (the default)
  File,      // captured through a regular file
  Closed,    // descriptor 1 closed
  GivenFd,   // RunOptions::fd
};

struct RunOptions {
  Output output = Output::Pipe;
  int fd = -1;                   // with Output::GivenFd
  std::string cwd;               // empty: the test's own
  std::vector<std::string> env;  // extra NAME=VALUE entries
  long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes, -1 for none
  long dataLimit = -1;           // RLIMIT_DATA in bytes, -1 for none
  std::string program;           // the file to run when argv[0] is not it
  uid_t uid = 0;                 // run as this user when non-zero
  int timeoutSeconds = 60;       // times TANDREL_TIMEOUT_SCALE (the sanitizer build's)
  // The programs of this project never write to standard error: a run that
  // does fails the test, unless the program run is another's.
  bool otherProgram = false;
};

struct RunResult {
  int exitCode = -1;   // -1 when killed by a signal
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string out;     // standard output (empty for Closed/GivenFd)
  std::string err;     // standard error
};

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs the tool with these arguments.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts a process with standard input and output on /dev/null and, when
// `env` is given, that environment alone (or as user `uid`, in this
// process's environment); its id, or -1. The caller waits.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>* env = nullptr,
            uid_t uid = 0);

// Runs `command` with /bin/sh; its exit code (-1 for a signal). What it
// writes to standard error is let through.
int Shell(const std::string& command);

// The tool as the README builds it.
std::string TandrelPath();
// A small test program from tests/programs/.
std::string TestProgramPath(const std::string& name);

// The text with CR LF line ends, one entry per line.
std::string Lines(const std::vector<std::string>& lines);

// A fresh directory, removed with everything in it at the end of its life.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileText(const std::string& path, const std::string& text);
std::string ReadFileText(const std::string& path);
bool Exists(const std::string& path);
// What lstat says of a path that must be there (a failed test where not).
struct stat StatOf(const std::string& path);
// Sets the last-write (and access) time, to the nanosecond.
void SetMtime(const std::string& path, long long seconds, long nanoseconds = 0);
// Seconds since the epoch for a local date and time.
long long LocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                    int second = 0);
// Entries of a directory, "." and ".." left out, sorted.
std::vector<std::string> ListDir(const std::string& path);
// Number of open descriptors of this process.
int OpenDescriptorCount();

}  // namespace test
