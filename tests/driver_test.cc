// The command driver run as the real program: dispatch, screens, exit 99.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/screens.h"

namespace {

using test::ArgumentErrorScreen;
using test::HelpScreen;
using test::TandrelPath;

struct DispatchCase {
  const char* name;
  std::vector<std::string> args;
  bool help;
};

void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, ShowsItsScreenAndExits99) {
  std::vector<std::string> argv = {TandrelPath()};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  test::RunResult run = test::Run(argv);
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_EQ(run.out, GetParam().help ? HelpScreen() : ArgumentErrorScreen());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DispatchTest,
    ::testing::Values(
        DispatchCase{"NoArguments", {}, false},
        DispatchCase{"OneArgument", {"a.txt"}, false},
        DispatchCase{"ThreeArguments", {"a", "b", "c"}, false},
        DispatchCase{"OnlyBlanks", {"", ""}, false},  // empty words are no arguments
        DispatchCase{"SlashHelp", {"/?"}, true},
        DispatchCase{"DashHelp", {"-?"}, true},
        DispatchCase{"HelpWithTwoMore", {"/?", "a", "b"}, true},
        DispatchCase{"HelpWithManyMore", {"-?", "a", "b", "c", "d", "e"}, true},
        DispatchCase{"HelpSwitchWithSuffixAlone", {"/?x"}, false},
        DispatchCase{"DashHelpWithSuffixAlone", {"-?-"}, false},
        DispatchCase{"OtherLetterAfterSlash", {"/h"}, false},
        DispatchCase{"HelpInSecondPlaceWithThird", {"a", "/?", "b"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverTest, ScreensHaveNoTrailingBlanksAndTwentyHelpLines) {
  std::string help = HelpScreen();
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 20);
  EXPECT_EQ(help.find(" \r"), std::string::npos);
  std::string error = ArgumentErrorScreen();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 7);
}

TEST(DriverTest, RenamedProgramShowsTheSameScreen) {
  test::TempDir dir;
  std::string renamed = dir / "other-name";
  ASSERT_EQ(test::Run({"/bin/cp", TandrelPath(), renamed}).exitCode, 0);
  test::RunResult run = test::Run({renamed, "/?"});
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_EQ(run.out, HelpScreen());
}

// A help switch that is not the whole first argument, or not the first
// argument, is a path: the update run gets it.
TEST(DriverTest, NearHelpSwitchesAreTakenAsPaths) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/?x", "dest"}, {"-?-", "dest"}, {"src", "/?"}}) {
    test::RunResult run = test::Run({TandrelPath(), args[0], args[1]});
    EXPECT_NE(run.exitCode, 99) << args[0] << " " << args[1];
    EXPECT_EQ(run.out.find("Usage:"), std::string::npos);
  }
}

}  // namespace
