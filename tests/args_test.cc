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
// The same rows through a real process: POSIX hands over argv, the platform
// joins it into one command line, and the runtime splits that again.
struct ProcessCase {
  const char* name;
  std::vector<std::string> argv;  // behind the program name
  std::vector<std::string> args;  // what ArgAt gives for 1..count
};

void PrintTo(const ProcessCase& c, std::ostream* out) { *out << c.name; }

const ProcessCase kProcessCases[] = {
    {"Plain", {"a", "b"}, {"a", "b"}},
    {"BlankInsideArgument", {"C:\\My Files\\x.txt", "d"}, {"C:\\My Files\\x.txt", "d"}},
    {"TabInsideArgument", {"a\tb"}, {"a\tb"}},
    {"EmptyArgumentsVanish", {"", "a", ""}, {"a"}},
    {"QuotesInsideArguments", {"a\"\"b", "\"c\"d"}, {"ab", "cd"}},
    {"QuoteAcrossArguments", {"x\\\"y", "z\""}, {"x\\y z"}},
    {"UnclosedQuote", {"\"a", "b"}, {"a b"}},
    {"LongWord", {kLong}, {kLong.substr(0, 4096), kLong.substr(4096)}},
    {"HighBytes", {HighBytes()}, {HighBytes()}},
};

class ProcessArgsTest : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessArgsTest, RealCommandLineSplitsTheSame) {
  std::vector<std::string> argv = {test::TestProgramPath("print_args")};
  argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
  test::RunResult run = test::Run(argv);
  ASSERT_EQ(run.exitCode, 0);
  const auto& args = GetParam().args;
  std::vector<std::string> lines = {"count=" + std::to_string(args.size()), "-1=[]"};
  lines.push_back("0=[" + std::string() + "]");  // filled below
  for (size_t i = 0; i < args.size(); ++i) lines.push_back(std::to_string(i + 1) + "=[" + args[i] + "]");
  lines.push_back(std::to_string(args.size() + 1) + "=[]");
  // Index 0 is the program's own file in Windows form.
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(test::TestProgramPath("print_args").c_str(), resolved), nullptr);
  std::string self = resolved;
  for (char& c : self) c = c == '/' ? '\\' : c;
  lines[2] = "0=[" + self + "]";
  EXPECT_EQ(run.out, test::Lines(lines));
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessArgsTest, ::testing::ValuesIn(kProcessCases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
