// Every platform call a run makes, made to fail in turn (tests/programs/
// fault_run): a recording pass counts the calls, then the run is repeated
// once for each N with the Nth call failing. After each failure the exit code
// and the output must be what that failure gives, and the destination either
// the old file byte for byte or the complete new one, with nothing beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scene.h"
#include "support/screens.h"
#include "support/text.h"

namespace {

using test::Scene;

enum class Sink { Pipe, Terminal };

const char* SinkName(Sink sink) { return sink == Sink::Pipe ? "pipe" : "terminal"; }

struct FaultRun {
  test::RunResult result;
  std::vector<std::string> calls;  // names of the platform calls, in order
  int failedIndex = -1;            // index into `calls` of the failed one
};

// A raw pseudo-terminal: a character device whose bytes the test reads back
// unchanged.
class Terminal {
 public:
  Terminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    struct termios mode;
    ::tcgetattr(slave_, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave_, TCSANOW, &mode);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  int slave() const { return slave_; }
  std::string Drain() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Runs fault_run with `fault` ("" for none) and reads back its call log.
FaultRun RunFault(const std::vector<std::string>& args, const std::string& fault, Sink sink,
                  const std::string& cwd = "", uid_t uid = 0) {
  test::TempDir logDir;
  ::chmod(logDir.path().c_str(), 0777);
  std::string log = logDir / "calls";
  test::RunOptions options;
  options.uid = uid;
  options.cwd = cwd;
  options.timeoutSeconds = 30;
  options.env = {"TANDREL_FAULT=" + fault, "TANDREL_FAULT_LOG=" + log};
  Terminal terminal;
  if (sink == Sink::Terminal) {
    options.output = test::Output::GivenFd;
    options.fd = terminal.slave();
  }
  std::vector<std::string> argv = {test::TestProgramPath("fault_run")};
  argv.insert(argv.end(), args.begin(), args.end());
  FaultRun run;
  run.result = test::Run(argv, options);
  if (sink == Sink::Terminal) run.result.out = terminal.Drain();
  std::istringstream lines(test::ReadFileText(log));
  std::string line;
  while (std::getline(lines, line)) {
    const std::string failed = " FAILED";
    if (line.size() > failed.size() && line.ends_with(failed)) {
      run.failedIndex = static_cast<int>(run.calls.size());
      line.resize(line.size() - failed.size());
    }
    run.calls.push_back(line);
  }
  return run;
}

// The two-line report of a failure, as a pattern.
std::string Report(const std::string& className, const std::string& message) {
  return "Exception " + className + " in module fault_run at [0-9A-F]{8}\\.\n" + message +
         "\\." + test::LineEnd();
}

std::string IoReport(int code) { return Report("EInOutError", "I/O error " + std::to_string(code)); }

const std::string kOutOfMemoryReport = Report("EOutOfMemory", "Out of memory");

// Empty when `out` is `kept`, the program's own bytes, followed by a text
// that matches `report`.
std::string CheckReportAfter(const std::string& out, const std::string& kept,
                             const std::string& report) {
  if (out.compare(0, kept.size(), kept) != 0) return "the output does not begin with " + kept;
  if (!std::regex_match(out.substr(std::min(kept.size(), out.size())), std::regex(report))) {
    return "no report after the program's own bytes: " + out.substr(kept.size());
  }
  return "";
}

// How many calls of `name` come before index `index` of `calls`, plus one.
int Ordinal(const std::vector<std::string>& calls, int index) {
  int n = 0;
  for (int i = 0; i <= index; ++i) n += calls[static_cast<size_t>(i)] == calls[static_cast<size_t>(index)];
  return n;
}

// The bytes the screen leaves on a pipe when its k-th 128-byte block fails:
// the blocks before it, then the line end of the line the block cut (the
// rest of that line's text is dropped; a block that ended inside the line
// end leaves nothing).
std::string ScreenBytesOnPipeAfterFailedBlock(const std::string& screen, int k) {
  size_t end = static_cast<size_t>(k) * 128;
  std::string kept = screen.substr(0, end - 128);
  char last = screen[end - 1];
  if (last != '\r' && last != '\n') kept += test::LineEnd();
  return kept;
}

// The screen's lines before line k, on a terminal where line k failed.
std::string ScreenLinesBefore(const std::string& screen, int k) {
  size_t at = 0;
  for (int i = 1; i < k; ++i) at = screen.find(test::LineEnd(), at) + test::LineEnd().size();
  return screen.substr(0, at);
}

TEST(FaultInjectionTest, HelpScreenEndsAsEachFailedCallGives) {
  const std::string screen = test::HelpScreen();
  const int blocks = static_cast<int>(screen.size() / 128);
  int faults = 0;
  for (Sink sink : {Sink::Pipe, Sink::Terminal}) {
    FaultRun clean = RunFault({"/?"}, "", sink);
    ASSERT_EQ(clean.result.exitCode, 99);
    ASSERT_EQ(clean.result.out, screen);
    ASSERT_FALSE(clean.calls.empty());
    for (int n = 1; n <= static_cast<int>(clean.calls.size()); ++n) {
      SCOPED_TRACE(std::string(SinkName(sink)) + ", call " + std::to_string(n) + " of " +
                   std::to_string(clean.calls.size()) + " fails: " + clean.calls[n - 1]);
      FaultRun run = RunFault({"/?"}, "*:" + std::to_string(n), sink);
      ++faults;
      ASSERT_EQ(run.failedIndex, n - 1);
      ASSERT_EQ(run.calls[n - 1], clean.calls[n - 1]) << "the run took another road";
      EXPECT_EQ(run.result.signal, 0);
      const std::string& failed = run.calls[n - 1];
      if (failed == "write") {
        int k = Ordinal(run.calls, n - 1);
        if (sink == Sink::Pipe && k > blocks) {
          // Only the final write at the end of the run failed: not reported.
          EXPECT_EQ(run.result.exitCode, 99);
          EXPECT_EQ(run.result.out, screen.substr(0, screen.size() - screen.size() % 128));
        } else {
          std::string kept = sink == Sink::Pipe ? ScreenBytesOnPipeAfterFailedBlock(screen, k)
                                                : ScreenLinesBefore(screen, k);
          EXPECT_EQ(run.result.exitCode, 1);
          EXPECT_EQ(CheckReportAfter(run.result.out, kept, IoReport(112)), "");
        }
      } else if (failed == "malloc" || failed == "HeapAlloc") {
        EXPECT_EQ(run.result.exitCode, 1);
        EXPECT_EQ(CheckReportAfter(run.result.out, "", kOutOfMemoryReport), "");
      } else if (failed == "fstat") {
        // The kind of standard output cannot be told: the channel never
        // opens, and the report cannot reach it either.
        EXPECT_EQ(run.result.exitCode, 1);
        EXPECT_EQ(run.result.out, "");
      } else {
        ADD_FAILURE() << "no expectation for a failed " << failed;
      }
    }
  }
  RecordProperty("faults_injected", faults);
}

// --- update runs ---------------------------------------------------------------

// An update run as the fault test drives it, in the directory of a Scene.
struct UpdateCase {
  const char* name;
  std::vector<std::string> args;
  bool destinationNewer;
  int exitCode;             // of a run without a fault
  std::string destination;  // as its result line shows it
};

const UpdateCase kUpdateCases[] = {
    {"CopyIntoDirectory", {"report.txt", "backup"}, false, 0, "backup/report.txt"},
    {"NotNewer", {"report.txt", "backup"}, true, 1, "backup/report.txt"},
    {"MissingDestinationDirectory", {"report.txt", "nodir/new.txt"}, false, 2, "nodir/new.txt"},
    // A wildcard is a byte of a name, and no file has this one.
    {"WildcardSource", {"report.t?t", "backup"}, false, 3, "backup/report.t?t"},
};

// Empty when a run with a failed call ended as that failure allows: one
// result line whose exit code tells the truth about the destination, or a
// failure report, and the destination old or new and whole.
std::string JudgeUpdate(const UpdateCase& c, const Scene& scene, const FaultRun& run, Sink sink) {
  const std::string& failed = run.calls[static_cast<size_t>(run.failedIndex)];
  const std::string& out = run.result.out;
  const int code = run.result.exitCode;
  bool isNew = false;
  std::string backup = scene.CheckBackup(&isNew);
  if (!backup.empty()) return backup;
  if (test::Exists(scene.root + "/nodir")) return "a directory nodir appeared";
  const std::string given = c.args[1];
  // A failure report ends the run where it happened; a copy already made
  // stays made.
  if (code == 1 && failed == "write" && std::regex_match(out, std::regex(IoReport(112)))) {
    return "";
  }
  if (code == 1 && (failed == "malloc" || failed == "HeapAlloc") &&
      std::regex_match(out, std::regex(kOutOfMemoryReport))) {
    return "";
  }
  // The destination's time could not be read: -1 would count it as older
  // than any source, so the run ends with the report of that failure and
  // the old destination.
  const bool searchCall = failed == "fstatat" || failed == "opendir" || failed == "readdir";
  if (code == 1 && searchCall && std::regex_match(out, std::regex(IoReport(1117)))) {
    return isNew ? "the report came after a copy" : "";
  }
  // The last look before the copy opens its source is at the destination.
  if (searchCall && code == 0) {
    size_t next = static_cast<size_t>(run.failedIndex) + 1;
    while (next < run.calls.size() &&
           (run.calls[next] == "malloc" || run.calls[next] == "HeapAlloc")) {
      ++next;
    }
    if (next < run.calls.size() && run.calls[next] == "openat") {
      return "the copy followed a failed look at the destination";
    }
  }
  if (c.destinationNewer && isNew) return "an older source replaced the destination";
  // The kind of standard output cannot be told: the line and its report
  // both find the channel closed.
  if (code == 1 && failed == "fstat" && out.empty() &&
      run.calls[static_cast<size_t>(run.failedIndex) + 1] == "close") {
    return "";
  }
  if (code >= 0 && code <= 4) {
    // The destination is as the exit code says.
    if ((code == 0) != isNew) return "exit " + std::to_string(code) + " but the backup is " +
                                     (isNew ? "new" : "old");
    // A result line for a resolved or an unresolved destination (a failed
    // directory probe leaves the destination as given).
    for (const std::string& destination : {c.destination, given}) {
      if (out == test::ResultLine(code, c.args[0], destination)) return "";
    }
    // The one line was still in the buffer when the final write failed.
    if (failed == "write" && sink == Sink::Pipe && out.empty()) return "";
    return "exit " + std::to_string(code) + " with output: " + out;
  }
  return "exit " + std::to_string(code) + ", signal " + std::to_string(run.result.signal) +
         ", output: " + out;
}

class UpdateFaultTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateFaultTest, EveryFailedCallEndsCleanlyAndLosesNothing) {
  const UpdateCase& c = GetParam();
  test::TempDir dir;
  Scene scene(dir.path());
  auto reset = [&] {
    scene.Reset();
    if (c.destinationNewer) test::SetMtime(scene.destination, scene.newTime + 60);
  };
  int faults = 0;
  for (Sink sink : {Sink::Pipe, Sink::Terminal}) {
    reset();
    FaultRun clean = RunFault(c.args, "", sink, scene.root);
    faults += static_cast<int>(clean.calls.size());
    ASSERT_EQ(clean.result.exitCode, c.exitCode);
    ASSERT_EQ(clean.result.out, test::ResultLine(c.exitCode, c.args[0], c.destination));
    for (int n = 1; n <= static_cast<int>(clean.calls.size()); ++n) {
      reset();
      FaultRun run = RunFault(c.args, "*:" + std::to_string(n), sink, scene.root);
      ASSERT_EQ(run.failedIndex, n - 1) << SinkName(sink) << ", call " << n;
      EXPECT_EQ(JudgeUpdate(c, scene, run, sink), "")
          << SinkName(sink) << ", call " << n << " of " << clean.calls.size()
          << " fails: " << run.calls[n - 1];
    }
  }
  RecordProperty("faults_injected", faults);
}

INSTANTIATE_TEST_SUITE_P(Runs, UpdateFaultTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a crash at every step ---------------------------------------------------

// The copy ends with SIGKILL in place of its Nth call, for every N, and the
// next run must leave the destination whole, new and with the source's
// time. One window is known: a replacement killed between its new file's
// hidden name and the rename leaves that hidden file (and the destination
// old, so the next run copies); it is counted, and the next run judged
// like every other. An in-place write has no window: its mark makes the
// next run copy again wherever the kill fell.
struct CrashCase {
  const char* name;
  bool destinationExists;
  bool inPlace;  // run as the destination's owner, in a directory it cannot write
};

const CrashCase kCrashCases[] = {
    {"NewCopy", false, false},
    {"Replacement", true, false},
    {"InPlace", true, true},
};

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, NextRunAfterAKillAtAnyStepLeavesTheDestinationRight) {
  const CrashCase& c = GetParam();
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  Scene scene(dir.path());
  const uid_t uid = c.inPlace ? 65534 : 0;
  auto reset = [&] {
    scene.Reset();
    if (!c.destinationExists) std::remove(scene.destination.c_str());
    if (c.inPlace) ::chown(scene.destination.c_str(), uid, uid);
  };
  const std::vector<std::string> args = {"report.txt", "backup"};
  reset();
  FaultRun clean = RunFault(args, "", Sink::Pipe, scene.root, uid);
  ASSERT_EQ(clean.result.exitCode, 0);
  int kills = 0;
  int hiddenLeft = 0;
  for (int n = 1; n <= static_cast<int>(clean.calls.size()); ++n) {
    reset();
    FaultRun killed = RunFault(args, "*:" + std::to_string(n) + ":kill", Sink::Pipe, scene.root, uid);
    ASSERT_EQ(killed.result.signal, SIGKILL) << "call " << n;
    ++kills;
    const std::vector<std::string>& calls = killed.calls;
    if (!c.inPlace && calls[n - 1] == "renameat" && n >= 2 && calls[n - 2] == "linkat") {
      for (const std::string& name : test::ListDir(scene.backup)) {
        if (name[0] == '.') {
          std::remove((scene.backup + "/" + name).c_str());
          ++hiddenLeft;
        }
      }
    }
    FaultRun next = RunFault(args, "", Sink::Pipe, scene.root, uid);
    bool isNew = false;
    std::string state = scene.CheckBackup(&isNew);
    struct stat info {};
    ::stat(scene.destination.c_str(), &info);
    const bool right = state.empty() && isNew && info.st_mtime == scene.newTime &&
                       (info.st_mode & S_ISVTX) == 0;
    EXPECT_TRUE(right) << "killed before call " << n << " (" << calls[n - 1] << "), then exit "
                       << next.result.exitCode << ": " << state;
  }
  RecordProperty("kills", kills);
  RecordProperty("hidden_file_left", hiddenLeft);
  std::printf("%s: %d kills, %d left a hidden file\n", c.name, kills, hiddenLeft);
}

INSTANTIATE_TEST_SUITE_P(Copies, CrashTest, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
