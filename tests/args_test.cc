// Splitting of the command line into arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/args.h"
#include "support/text.h"
#if !defined(_WIN32)
#include "support/process.h"
#endif

namespace {

using test::HighBytes;

// All arguments NextArgument finds after the program name.
std::vector<std::string> Split(const std::string& commandLine) {
  const char* position = commandLine.c_str();
  NextArgument(position);
  std::vector<std::string> args;
  for (;;) {
    std::string arg = NextArgument(position);
    if (arg.empty()) break;
    args.push_back(arg);
  }
  return args;
}

struct SplitCase {
  const char* name;
  std::string rest;  // the command line behind "prog "
  std::vector<std::string> args;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

const std::string kLong(5000, 'w');

const SplitCase kCases[] = {
    {"Plain", "a b", {"a", "b"}},
    {"TabAndBlanks", "  a\tb  ", {"a", "b"}},
    {"QuotedWithBlank", "\"C:\\My Files\\x.txt\" d", {"C:\\My Files\\x.txt", "d"}},
    {"EmptyPairAlone", "\"\" a", {"a"}},
    {"EmptyPairBeforeWord", "\"\"a", {"a"}},
    {"PairsInsideWords", "a\"\"b \"c\"d", {"ab", "cd"}},
    {"BackslashIsNoEscape", "x\\\"y z\"", {"x\\y z"}},
    {"UnclosedQuote", "\"a b", {"a b"}},
    {"LoneQuoteAtEnd", "a \"", {"a"}},
    {"LongWordSplitsAtLimit", kLong, {kLong.substr(0, 4096), kLong.substr(4096)}},
    {"Nothing", "", {}},
    {"ControlBytesAreBlanks", "\x01" "a\x1f" "b\r\n", {"a", "b"}},
    {"HighBytesUnchanged", HighBytes(), {HighBytes()}},
    {"LongWordThenEmptyPair", std::string(4096, 'a') + "\"\"b", {std::string(4096, 'a'), "b"}},
    {"QuotedStretchCutAtLimit", '"' + std::string(4100, 'q') + " r\" s",
     {std::string(4096, 'q'), "s"}},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, NextArgumentSplitsAsTheTableSays) {
  EXPECT_EQ(Split("prog " + GetParam().rest), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An argument that runs on past the limit is told apart from one that
// ends there, so that a cut name is never taken for a name.
TEST(NextArgumentTest, TellsAnArgumentCutAtTheLimit) {
  const struct {
    const char* what;
    std::string line;
    bool cut;
  } cases[] = {
      {"exactly the limit", std::string(4096, 'a') + " b", false},
      {"exactly the limit, quoted", '"' + std::string(4096, 'a') + "\" b", false},
      {"one byte over", std::string(4097, 'a'), true},
      {"quoted stretch over", '"' + std::string(4000, 'a') + ' ' + std::string(100, 'b') + '"',
       true},
      {"word going on after a quoted limit", '"' + std::string(4096, 'a') + "\"b", true},
      {"short", "a b", false},
  };
  for (const auto& c : cases) {
    const char* position = c.line.c_str();
    bool cut = false;
    NextArgument(position, cut);
    EXPECT_EQ(cut, c.cut) << c.what;
  }
}

// A command line whose argument ran on past the limit is no pair of names:
// the count still splits as the table says, and the run refuses it.
TEST(WholeArgumentsTest, FalseWhenAnArgumentRanOnPastTheLimit) {
  const std::string quoted = '"' + std::string(5000, 'x') + " y\"";
  EXPECT_TRUE(WholeArguments("prog a b"));
  EXPECT_TRUE(WholeArguments(("prog " + std::string(4096, 'a') + " b").c_str()));
  EXPECT_TRUE(WholeArguments("prog"));
  EXPECT_FALSE(WholeArguments(("prog " + kLong + " b").c_str()));
  EXPECT_FALSE(WholeArguments(("prog a " + quoted).c_str()));
  EXPECT_EQ(CountArguments(("prog a " + quoted).c_str()), 2);
  EXPECT_EQ(ArgumentFrom(("prog a " + quoted).c_str(), 2), std::string(4096, 'x'));
  // The program's own name is no argument, however long.
  EXPECT_TRUE(WholeArguments(('"' + std::string(5000, 'p') + "\" a b").c_str()));
}

TEST(NextArgumentTest, QuotedProgramNameWithBlankIsOneWord) {
  EXPECT_EQ(Split("\"C:\\Tools dir\\t.exe\" a"), std::vector<std::string>{"a"});
}

TEST(NextArgumentTest, PositionStopsOnTheByteThatEndedTheArgument) {
  std::string line = "ab cd";
  const char* position = line.c_str();
  EXPECT_EQ(NextArgument(position), "ab");
  EXPECT_EQ(*position, ' ');
  EXPECT_EQ(NextArgument(position), "cd");
  EXPECT_EQ(*position, '\0');
  EXPECT_EQ(NextArgument(position), "");
}

#if !defined(_WIN32)
// Through a real process on Linux: each argument comes through whole, as
// the system handed it over, quotes, blanks, empty ones and length included.
struct ProcessCase {
  const char* name;
  std::vector<std::string> argv;  // behind the program name
};

void PrintTo(const ProcessCase& c, std::ostream* out) { *out << c.name; }

const ProcessCase kProcessCases[] = {
    {"Plain", {"a", "b"}},
    {"BlankInsideArgument", {"C:\\My Files\\x.txt", "d"}},
    {"TabInsideArgument", {"a\tb"}},
    {"EmptyArgumentsStay", {"", "a", ""}},
    {"QuotesStay", {"a\"\"b", "\"c\"d", "He said \"hi\".txt"}},
    {"QuotedBlankIsOneArgument", {"a\" \"b"}},
    {"BackslashBeforeQuote", {"x\\\"y", "z\""}},
    {"LongWord", {kLong}},
    {"HighBytes", {HighBytes()}},
};

class ProcessArgsTest : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessArgsTest, RealArgumentsComeThroughWhole) {
  std::vector<std::string> argv = {test::TestProgramPath("print_args")};
  const auto& args = GetParam().argv;
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunResult run = test::Run(argv);
  ASSERT_EQ(run.exitCode, 0);
  // Index 0 is the program's own file, a POSIX path.
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(test::TestProgramPath("print_args").c_str(), resolved), nullptr);
  std::vector<std::string> lines = {"count=" + std::to_string(args.size()), "-1=[]",
                                    "0=[" + std::string(resolved) + "]"};
  for (size_t i = 0; i < args.size(); ++i) {
    lines.push_back(std::to_string(i + 1) + "=[" + args[i] + "]");
  }
  lines.push_back(std::to_string(args.size() + 1) + "=[]");
  EXPECT_EQ(run.out, test::Lines(lines));
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessArgsTest, ::testing::ValuesIn(kProcessCases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
