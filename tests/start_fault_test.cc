// A processor fault in the very first start step, before standard output is
// set up: the run-time error line and its number, on a pipe and on a file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/process.h"
#include "support/text.h"

namespace {

TEST(StartFaultTest, FaultInTheFirstStartStepGivesTheRuntimeErrorLine) {
  for (test::Output output : {test::Output::Pipe, test::Output::File}) {
    test::RunOptions options;
    options.output = output;
    test::RunResult run = test::Run({test::TestProgramPath("start_fault")}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 216);
    EXPECT_TRUE(std::regex_match(run.out, std::regex("Runtime error 216 at [0-9A-F]{8}" + test::LineEnd())))
        << run.out;
  }
}

}  // namespace
