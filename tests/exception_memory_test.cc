// The static program's own exception memory: a throw still works in a
// program linked as the tool is, and the runtime's emergency pool and name
// demangler are gone from the static programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

struct Symbol {
  std::string name;
  unsigned long size = 0;  // 0 where nm gives none
};

// The defined symbols of a program, as nm lists them (mangled).
std::vector<Symbol> SymbolsOf(const std::string& program) {
  test::RunOptions options;
  options.otherProgram = true;
  test::RunResult run =
      test::Run({"/bin/sh", "-c", "nm -S --defined-only \"$0\"", program}, options);
  EXPECT_EQ(run.exitCode, 0) << "nm " << program << ": " << run.err;
  std::vector<Symbol> symbols;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    if (parts.size() < 3) continue;
    Symbol symbol;
    symbol.name = parts.back();
    if (parts.size() == 4) symbol.size = std::stoul(parts[1], nullptr, 16);
    symbols.push_back(symbol);
  }
  return symbols;
}

bool Has(const std::vector<Symbol>& symbols, const std::string& part) {
  for (const Symbol& symbol : symbols) {
    if (symbol.name.find(part) != std::string::npos) return true;
  }
  return false;
}

// Each C++ runtime, told by the names its library's strings get, and the
// memory it keeps for a throw when the heap is full. libstdc++ takes its
// pool from the heap before main: it must be gone. libc++abi keeps a small
// static buffer and takes nothing before main: it may stay, small.
struct Runtime {
  const char* name;
  const char* marker;     // a part of the mangled names of its strings
  const char* emergency;  // the mangled name of its emergency memory
  unsigned long largest;  // the most that memory may hold; 0: absent
};

const Runtime kRuntimes[] = {
    {"libstdc++", "NSt7__cxx11", "_ZN12_GLOBAL__N_114emergency_poolE", 0},
    {"libc++abi", "NSt3__1", "_ZN12_GLOBAL__N_14heapE", 4096},
};

// The tool, the glibc program beside it where the build makes one, and the
// static test program: each judged by the runtime it links.
TEST(ExceptionMemoryTest, StaticProgramsHaveNoEmergencyPoolAndNoDemangler) {
  if (!test::Exists(test::TestProgramPath("throws_static"))) {
    TANDREL_SKIP("the program is not linked static here");
  }
  std::vector<std::string> programs = {test::TandrelPath(), test::TestProgramPath("throws_static")};
  const std::string glibc = std::filesystem::path(test::TandrelPath()).parent_path() / "tandrel-glibc";
  if (test::Exists(glibc)) programs.push_back(glibc);
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    std::vector<Symbol> symbols = SymbolsOf(program);
    ASSERT_TRUE(Has(symbols, "__cxa_allocate_exception")) << "no exception runtime seen";
    const Runtime* runtime = nullptr;
    for (const Runtime& candidate : kRuntimes) {
      if (Has(symbols, candidate.marker)) {
        EXPECT_EQ(runtime, nullptr) << "two runtimes";
        runtime = &candidate;
      }
    }
    ASSERT_NE(runtime, nullptr) << "a C++ runtime not known here";
    SCOPED_TRACE(runtime->name);
    for (const Symbol& symbol : symbols) {
      if (symbol.name != runtime->emergency) continue;
      EXPECT_NE(runtime->largest, 0u) << "the emergency pool is linked";
      EXPECT_LE(symbol.size, runtime->largest);
    }
    EXPECT_FALSE(Has(symbols, "__cxa_demangle"));
  }
}

}  // namespace
