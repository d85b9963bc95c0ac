// The directory probe ("dir\*" searched with the directory bit) over a
// directory of 100,000 names and over an empty one: the two should cost the
// same, since the probe is answered by "." without reading the directory.
// A full listing of the large directory is timed alongside for contrast.
//
// Runs standalone: find_perftest [--benchmark_...]. It makes its directories
// under $TMPDIR (else /tmp) and removes them at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/files.h"

namespace {

constexpr int kNames = 100'000;

std::string root;

std::string MakeRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tandrel-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return name.data();
}

void MakeDirectory(const std::string& path, int names) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (int i = 0; i < names; ++i) {
    std::string file = path + "/name-" + std::to_string(i) + ".txt";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      std::perror(file.c_str());
      std::exit(1);
    }
    ::close(fd);
  }
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

void Probe(benchmark::State& state, const std::string& directory) {
  std::string pattern = directory + "\\*";
  for (auto _ : state) {
    TSearchRec record;
    std::int32_t code = FindFirstEntry(pattern, FILE_ATTRIBUTE_DIRECTORY, record);
    EndSearch(record);
    if (code != 0) state.SkipWithError("the probe found no entry");
    benchmark::DoNotOptimize(code);
  }
}

void BM_ProbeEmptyDirectory(benchmark::State& state) { Probe(state, root + "/empty"); }
void BM_ProbeLargeDirectory(benchmark::State& state) { Probe(state, root + "/large"); }

void BM_ListLargeDirectory(benchmark::State& state) {
  std::string pattern = root + "/large\\*";
  for (auto _ : state) {
    TSearchRec record;
    std::int32_t code = FindFirstEntry(pattern, 0, record);
    int listed = 0;
    while (code == 0) {
      ++listed;
      code = FindNextFileA(record.SearchHandle, &record.PlatformEntry) ? 0 : 1;
    }
    EndSearch(record);
    state.counters["names"] = listed;
  }
}

BENCHMARK(BM_ProbeEmptyDirectory);
BENCHMARK(BM_ProbeLargeDirectory);
BENCHMARK(BM_ListLargeDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  root = MakeRoot();
  MakeDirectory(root + "/empty", 0);
  MakeDirectory(root + "/large", kNames);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
