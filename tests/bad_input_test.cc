// Long and odd input to the real program: a command line near the system's
// limit, paths past PATH_MAX, empty arguments, and names of high bytes,
// control bytes, blanks and double quotes. Each run ends with its one clean outcome, never a crash or hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scene.h"
#include "support/screens.h"

extern char** environ;

namespace {

using test::HighBytes;
using test::ResultLine;

// Bytes of argument text that still fit on one command line here, with room
// for the environment and the pointers.
std::size_t CommandLineRoom() {
  std::size_t environment = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) environment += std::strlen(*entry) + 1 + 8;
  return static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)) - environment - 64 * 1024;
}

// Words of 100 KiB (below the kernel's limit for one argument) that fill
// the command line nearly to the system's limit.
std::vector<std::string> NearLimitWords() {
  const std::size_t word = 100 * 1024;
  return std::vector<std::string>(CommandLineRoom() / (word + 9), std::string(word, 'w'));
}

struct OddCase {
  const char* name;
  // Returns the arguments; may make files in the scene's directory.
  std::function<std::vector<std::string>(const test::Scene&)> args;
  int exitCode;
  // The expected output, given the arguments.
  std::function<std::string(const std::vector<std::string>&)> out;
  // The file that a copy must have made, relative to the scene's directory.
  std::string made;
};

const std::string kControlName = "a\x01" "b\x1f c\td\x7f";

// Makes `name` a copy of the scene's source, as new as it.
std::vector<std::string> SourceNamed(const test::Scene& scene, const std::string& name) {
  test::WriteFileText(scene.root + "/" + name, scene.newData);
  test::SetMtime(scene.root + "/" + name, scene.newTime);
  return {name, "backup"};
}

std::string ScreenFor(const std::vector<std::string>&) { return test::ArgumentErrorScreen(); }

const OddCase kOddCases[] = {
    {"CommandLineNearTheLimit", [](const test::Scene&) { return NearLimitWords(); }, 99,
     ScreenFor, ""},
    {"HelpBeforeACommandLineNearTheLimit",
     [](const test::Scene&) {
       std::vector<std::string> args = NearLimitWords();
       args.insert(args.begin(), "/?");
       return args;
     },
     99, [](const std::vector<std::string>&) { return test::HelpScreen(); }, ""},
    // Each argument comes whole, however long: a name past PATH_MAX is
    // that name, which the system cannot reach, never its first bytes.
    {"TwoLongWordsAreTwoArguments",
     [](const test::Scene&) {
       return std::vector<std::string>{std::string(100 * 1024, 's'), std::string(5000, 'd')};
     },
     3, [](const std::vector<std::string>& args) { return ResultLine(3, args[0], ""); }, ""},
    {"SourcePastPathMax",
     [](const test::Scene&) {
       return std::vector<std::string>{"a " + std::string(5000, 'x'), "backup"};
     },
     3, [](const std::vector<std::string>& args) { return ResultLine(3, args[0], "backup"); },
     ""},
    {"DestinationDirectoryPastNameMax",
     [](const test::Scene&) {
       return std::vector<std::string>{"report.txt", std::string(300, 'n') + "/new.txt"};
     },
     2, [](const std::vector<std::string>& args) { return ResultLine(2, "", args[1]); }, ""},
    {"DeepMissingDirectory",
     [](const test::Scene&) {
       std::string deep;
       while (deep.size() < 4000) deep += "dir/";
       return std::vector<std::string>{"report.txt", deep + "new.txt"};
     },
     2, [](const std::vector<std::string>& args) { return ResultLine(2, "", args[1]); }, ""},
    {"NameOfHighBytes", [](const test::Scene& scene) { return SourceNamed(scene, HighBytes()); },
     0,
     [](const std::vector<std::string>& args) {
       return ResultLine(0, args[0], "backup/" + args[0]);
     },
     "backup/" + HighBytes()},
    {"NameOfControlBytesAndBlanks",
     [](const test::Scene& scene) { return SourceNamed(scene, kControlName); }, 0,
     [](const std::vector<std::string>& args) {
       return ResultLine(0, args[0], "backup/" + args[0]);
     },
     "backup/" + kControlName},
    {"NameWithADoubleQuote",
     [](const test::Scene& scene) { return SourceNamed(scene, "report\".txt"); }, 0,
     [](const std::vector<std::string>& args) {
       return ResultLine(0, args[0], "backup/" + args[0]);
     },
     "backup/report\".txt"},
    // An empty argument names nothing.
    {"EmptySource",
     [](const test::Scene&) { return std::vector<std::string>{"", "backup"}; }, 99, ScreenFor,
     ""},
    {"EmptyDestination",
     [](const test::Scene&) { return std::vector<std::string>{"report.txt", ""}; }, 99,
     ScreenFor, ""},
};

void PrintTo(const OddCase& c, std::ostream* out) { *out << c.name; }

class OddInputTest : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddInputTest, EndsWithItsOneCleanOutcome) {
  const OddCase& c = GetParam();
  test::TempDir dir;
  test::Scene scene(dir.path(), 4096);
  std::vector<std::string> args = c.args(scene);
  std::vector<std::string> argv = {test::TandrelPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.cwd = scene.root;
  test::RunResult run = test::Run(argv, options);
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, c.exitCode);
  const std::string expected = c.out(args);
  EXPECT_EQ(run.out, expected);
  if (!c.made.empty()) {
    EXPECT_EQ(test::ReadFileText(scene.root + "/" + c.made), scene.newData);
  } else {
    bool isNew = true;
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    EXPECT_FALSE(isNew);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OddInputTest, ::testing::ValuesIn(kOddCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
