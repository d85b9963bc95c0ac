/*
 * Runs commands under strace and extracts the byte counts of their writes to descriptor 1.
 * StraceAvailable probes once and caches the answer. RunTraced puts an strace command that logs
 * only write calls to a temporary file in front of argv, then parses that file.
 */
#include "support/trace.h"

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

namespace test {

bool StraceAvailable() {
  // The lambda runs on the first call only, and every later call returns the cached answer.
  static const bool available = [] {
    RunOptions quiet;
    quiet.otherProgram = true;  // a refused trace says why there
    RunResult probe = Run({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}, quiet);
    return probe.exitCode == 0;
  }();
  return available;
}

TracedRun RunTraced(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir dir;
  std::string trace = dir / "trace";
  // "-s 0" keeps written data out of the log, and "--" stops strace from reading the traced
  // program's options as its own.
  std::vector<std::string> full = {"/usr/bin/strace", "-qq", "-e", "trace=write",
                                   "-e", "signal=none", "-s", "0", "-o", trace, "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  TracedRun run;
  run.result = Run(full, options);
  std::istringstream lines(ReadFileText(trace));
  std::string line;
  // Group 1 is the count that was asked for (the third argument), not the value that was returned.
  static const std::regex writeLine(R"(^write\(1, .*, (\d+)\) += (-?\d+))");
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, writeLine)) run.writes.push_back(std::stol(match[1]));
  }
  return run;
}

}  // namespace test
