// Timing of the command-line splitting, so that a change that slows it shows.
// ArgCount and ArgAt split this program's own command line, benchmark flags
// included (bench/run gives the flags through the environment, and a typical
// pair of paths, then a long list, as the arguments).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/args.h"
#include "../tests/support/text.h"

namespace {

struct CommandLine {
  std::string name;
  std::string text;
};

using test::Repeat;

std::vector<CommandLine> CommandLines() {
  return {
      {"typical", R"(tandrel C:\work\report.txt D:\backup)"},
      {"quoted",
       R"("C:\Program Files\Tandrel\tandrel.exe" "C:\My Documents\report 2024.txt" "D:\Back up\")"},
      {"many_words", "tandrel" + Repeat(R"( C:\work\projects\tandrel\docs\report.txt)", 64)},
      {"word_over_limit", "tandrel " + std::string(5000, 'x') + R"( D:\backup)"},
  };
}

void SplitWholeLine(benchmark::State& state, const std::string& text) {
  int words = 0;
  for (auto _ : state) {
    const char* position = text.c_str();
    words = 0;
    for (std::string word = NextArgument(position); !word.empty();
         word = NextArgument(position)) {
      benchmark::DoNotOptimize(word.data());
      ++words;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["words"] = words;
}

void CountOwnArguments(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ArgCount());
  state.counters["arguments"] = ArgCount();
}

void TakeLastOwnArgument(benchmark::State& state) {
  const std::int32_t last = ArgCount();
  for (auto _ : state) benchmark::DoNotOptimize(ArgAt(last));
  state.counters["arguments"] = last;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const CommandLine& line : CommandLines()) {
    benchmark::RegisterBenchmark(("NextArgument/" + line.name).c_str(), SplitWholeLine,
                                 line.text);
  }
  const std::string own = std::to_string(ArgCount()) + "_arguments";
  benchmark::RegisterBenchmark(("ArgCount/own_command_line_" + own).c_str(), CountOwnArguments);
  benchmark::RegisterBenchmark(("ArgAt/last_of_own_" + own).c_str(), TakeLastOwnArgument);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
