// The process's arguments as the program takes them: whatever the program
// name holds, it is never counted, and the arguments after it come through
// whole; the name is never copied, so however long it is it costs nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/skip.h"
#include "support/text.h"

namespace {

const std::string kNoSource = test::ResultLine(3, "nosuch", "");

test::RunResult RunNamed(const std::string& programName, const std::vector<std::string>& args,
                         test::RunOptions options = {}) {
  std::vector<std::string> argv = {programName};
  argv.insert(argv.end(), args.begin(), args.end());
  options.program = test::TandrelPath();
  return test::Run(argv, options);
}

TEST(CommandLineTest, ProgramNameIsNeverCountedWhateverItsBytes) {
  const std::string names[] = {
      "",
      "\"",
      "\"\"",
      "a\"b",
      "\"a b",
      "a b\"",
      "\t",
      "C:\\Tools dir\\t.exe",
      std::string(5000, 'n'),
      "\"" + std::string(5000, ' '),
  };
  for (const std::string& name : names) {
    test::RunResult run = RunNamed(name, {"nosuch", "dst"});
    EXPECT_EQ(run.exitCode, 3) << "[" << name.substr(0, 20) << "]";
    EXPECT_EQ(run.out, kNoSource) << "[" << name.substr(0, 20) << "]";
  }
  // The arguments after such a name come through whole.
  test::RunOptions options;
  options.program = test::TestProgramPath("print_args");
  test::RunResult run = test::Run({"", "a b", "", "c"}, options);
  EXPECT_TRUE(run.out.starts_with("count=3" + test::LineEnd())) << run.out;
  EXPECT_TRUE(run.out.ends_with(test::Lines({"1=[a b]", "2=[]", "3=[c]", "4=[]"}))) << run.out;
}

// The smallest data limit under which the program still runs with a short
// name; 0 when none up to 64 MiB does.
long SmallestWorkingDataLimit() {
  long low = 0, high = 64l << 20;
  auto works = [](long limit) {
    test::RunOptions options;
    options.dataLimit = limit;
    // Below some limit the process cannot start at all, and what says so
    // on standard error (the loader, a sanitizer's runtime) is not ours.
    options.otherProgram = true;
    return RunNamed("tandrel", {"nosuch", "dst"}, options).exitCode == 3;
  };
  if (!works(high)) return 0;
  while (high - low > 4096) {
    long middle = low + (high - low) / 2;
    (works(middle) ? high : low) = middle;
  }
  return high;
}

TEST(CommandLineTest, LongProgramNameNeedsNoMemory) {
  long limit = SmallestWorkingDataLimit();
  if (limit == 0) TANDREL_SKIP("the program does not run under any data limit here");
  // A program name of 100 kB, under the smallest limit a short name needs.
  test::RunOptions options;
  options.dataLimit = limit;
  test::RunResult run = RunNamed(std::string(100000, 'n'), {"nosuch", "dst"}, options);
  EXPECT_EQ(run.exitCode, 3) << run.out.substr(0, 200);
  EXPECT_EQ(run.out, kNoSource);
}

}  // namespace
