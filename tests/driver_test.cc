// The command driver run as the real program: dispatch, screens, exit 99.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/screens.h"
#include "support/text.h"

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

// The screens as the program writes them: twenty help lines, seven of the
// argument error, and no line with a blank before its end.
TEST(DriverTest, ScreensHaveNoTrailingBlanksAndTwentyHelpLines) {
  struct Case {
    std::vector<std::string> args;
    long lines;
  };
  for (const Case& c : {Case{{"/?"}, 20}, Case{{}, 7}}) {
    std::vector<std::string> argv = {TandrelPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::RunResult run = test::Run(argv);
    EXPECT_EQ(run.exitCode, 99);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.lines) << run.out;
    EXPECT_EQ(run.out.find(" \r"), std::string::npos) << run.out;
  }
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
// argument, is a path: the update run gets it, and says so in its line.
TEST(DriverTest, NearHelpSwitchesAreTakenAsPaths) {
  test::TempDir dir;
  test::WriteFileText(dir / "-?-", "a file named like a switch");
  struct Case {
    std::string source, destination;
    int exitCode;
    std::string line;
  };
  const Case cases[] = {
      {"/?x", "dest", 3, test::ResultLine(3, "/?x", "")},
      {"-?-", "dest", 0, test::ResultLine(0, "-?-", "dest")},
      {"src", "/?", 3, test::ResultLine(3, "src", "")},
  };
  test::RunOptions options;
  options.cwd = dir.path();
  for (const Case& c : cases) {
    test::RunResult run = test::Run({TandrelPath(), c.source, c.destination}, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.source << " " << c.destination;
    EXPECT_EQ(run.out, c.line);
  }
  EXPECT_EQ(test::ReadFileText(dir / "dest"), "a file named like a switch");
}

}  // namespace
