// The static program's own exception memory: a throw still works in a
// program linked as the tool is, and the runtime's emergency pool and name
// demangler are gone from the tool.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/skip.h"

namespace {

TEST(ExceptionMemoryTest, ThrowsStillWorkInAStaticProgram) {
  const std::string program = test::TestProgramPath("throws_static");
  if (!test::Exists(program)) TANDREL_SKIP("the program is not linked static here");
  test::RunResult run = test::Run({program});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "large object\nnested\nrethrown\nexception_ptr\n");
}

TEST(ExceptionMemoryTest, TheToolHasNoEmergencyPoolAndNoDemangler) {
  if (!test::Exists(test::TestProgramPath("throws_static"))) {
    TANDREL_SKIP("the program is not linked static here");
  }
  test::RunResult symbols = test::Run({"/bin/sh", "-c", "nm \"$0\"", test::TandrelPath()});
  if (symbols.exitCode != 0 || symbols.out.empty()) TANDREL_SKIP("no nm, or no symbols");
  EXPECT_NE(symbols.out.find("__cxa_allocate_exception"), std::string::npos);
  EXPECT_EQ(symbols.out.find("emergency_pool"), std::string::npos);
  EXPECT_EQ(symbols.out.find("__cxa_demangle"), std::string::npos);
}

}  // namespace
