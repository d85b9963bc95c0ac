// Which skips the allow-list lets through where every test must run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/skip.h"

namespace {

struct AllowCase {
  const char* run;
  const char* name;
  bool allowed;
};

class SkipAllowedTest : public ::testing::TestWithParam<AllowCase> {};

TEST_P(SkipAllowedTest, FollowsTheEntries) {
  test::TempDir dir;
  const std::string list = dir / "allowed-skips";
  // The list holds one entry per line as run | test | why; the cases below show that spaces around
  // the fields do not count, that a run of * matches every run, and that an entry with an empty or
  // missing reason allows nothing.
  test::WriteFileText(list,
                      "# run | test | why\n"
                      "asan | StartCostTest.* | the sanitizers add their own faults\n"
                      "  release|Kinds/FileSystemTest.*/Xfs |  no reflink here \n"
                      "* | update_table/held open | POSIX has no such open\n"
                      "asan | NoReason.Test |\n"
                      "asan | TwoFields.Test\n");
  const AllowCase& c = GetParam();
  EXPECT_EQ(test::SkipAllowedBy(list, c.run, c.name), c.allowed) << c.run << " " << c.name;
}

// Names are matched as a whole: "update_table/held open too" fails against an exact entry, and
// "OtherTest.StartCostTest" fails against StartCostTest.* since a pattern is anchored at the
// name's start.
INSTANTIATE_TEST_SUITE_P(
    Entries, SkipAllowedTest,
    ::testing::Values(AllowCase{"asan", "StartCostTest.ANotNewerRunTakesFewPageFaults", true},
                      AllowCase{"release", "StartCostTest.ANotNewerRunTakesFewPageFaults", false},
                      AllowCase{"release", "Kinds/FileSystemTest.Copies/Xfs", true},
                      AllowCase{"release", "Kinds/FileSystemTest.Copies/Btrfs", false},
                      AllowCase{"win64", "update_table/held open", true},
                      AllowCase{"asan", "update_table/held open too", false},
                      AllowCase{"asan", "NoReason.Test", false},
                      AllowCase{"asan", "TwoFields.Test", false},
                      AllowCase{"asan", "OtherTest.StartCostTest", false}));

TEST(SkipAllowedTest, NoListAllowsNothing) {
  test::TempDir dir;
  // A list file that does not exist allows no skip at all.
  EXPECT_FALSE(test::SkipAllowedBy(dir / "missing", "asan", "StartCostTest.X"));
}

// A test that cannot run, run by the one below in a child of its own.
TEST(SkipProbe, CannotRunHere) {
  // Without the variable the probe passes at once, so an ordinary run of the suite never skips it.
  if (std::getenv("TANDREL_SKIP_PROBE") == nullptr) return;
  TANDREL_SKIP("the probe cannot run");
}

// Each case reruns this test binary in a child filtered to the probe: with TANDREL_NO_SKIPS=0 the
// skip exits 0 as SKIPPED, with 1 it exits 1 as FAILED, and the skip's reason is printed either
// way.
TEST(SkipTest, FailsOnlyWhereEveryTestMustRun) {
  struct {
    const char* setting;
    int exitCode;
    const char* verdict;
  } const cases[] = {{"TANDREL_NO_SKIPS=0", 0, "[  SKIPPED ] SkipProbe.CannotRunHere"},
                     {"TANDREL_NO_SKIPS=1", 1, "[  FAILED  ] SkipProbe.CannotRunHere"}};
  for (const auto& c : cases) {
    test::RunOptions options;
    options.env = {"TANDREL_SKIP_PROBE=1", c.setting};
    test::RunResult run = test::Run({"/proc/self/exe", "--gtest_filter=SkipProbe.*"}, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.setting;
    EXPECT_NE(run.out.find(c.verdict), std::string::npos) << c.setting << "\n" << run.out;
    EXPECT_NE(run.out.find("the probe cannot run"), std::string::npos) << c.setting;
  }
}

}  // namespace
