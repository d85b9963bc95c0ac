// The sizes of the writes a process makes to its standard output, seen by
// strace: the honest view of how output reaches a descriptor.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace test {

bool StraceAvailable();

struct TracedRun {
  RunResult result;
  std::vector<long> writes;  // byte counts of write(1, ...) calls, in order
};

TracedRun RunTraced(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace test
