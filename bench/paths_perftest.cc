// Timing of the path splitting, so that a change that slows it shows. The
// double-byte cases set the lead bytes of Shift-JIS directly, as
// InitLeadByteSet would under such a locale.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/paths.h"
#include "../tests/support/double_byte.h"
#include "../tests/support/text.h"

namespace {

struct PathCase {
  std::string name;
  std::string path;
  bool doubleByte;
};

using test::Repeat;

// "表" in Shift-JIS: its trail byte is the backslash.
const std::string kTableSjis = "\x95\x5c";

std::vector<PathCase> PathCases() {
  return {
      {"bare_name", "report.txt", false},
      {"drive_path", R"(C:\work\report.txt)", false},
      {"posix_path", "/home/user/projects/tandrel/docs/report.txt", false},
      {"deep_path", "C:" + Repeat(R"(\projects\tandrel)", 200) + R"(\report.txt)", false},
      {"drive_path_sjis", R"(C:\work\)" + kTableSjis + R"(\report.txt)", true},
      {"deep_path_sjis",
       "C:" + Repeat("\\" + kTableSjis + kTableSjis + "dir", 300) + R"(\report.txt)", true},
  };
}

template <std::string (*Split)(const std::string&)>
void SplitPath(benchmark::State& state, const PathCase& c) {
  test::ScopedDoubleByte scope(c.doubleByte);
  for (auto _ : state) benchmark::DoNotOptimize(Split(c.path));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.path.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const PathCase& c : PathCases()) {
    benchmark::RegisterBenchmark(("FileNamePart/" + c.name).c_str(), SplitPath<FileNamePart>, c);
    benchmark::RegisterBenchmark(("DirectoryPart/" + c.name).c_str(), SplitPath<DirectoryPart>, c);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
