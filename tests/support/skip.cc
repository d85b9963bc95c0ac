/*
 * Decides whether a test that cannot run here skips or fails. SkipFails reads TANDREL_NO_SKIPS,
 * and only when it is exactly "1" does it ask SkipAllowedBy about the running test as
 * "Suite.Name". SkipAllowedBy scans the allowed-skips file line by line, splits each line on '|'
 * into trimmed fields, and matches the first two fields as shell patterns against the build and
 * the test.
 */
#include "support/skip.h"

#include <fnmatch.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace test {
namespace {

// Strips spaces and tabs from both ends, e.g. " a b\t" gives "a b"; an all-blank text gives "".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool SkipAllowedBy(const std::string& file, const std::string& run, const std::string& name) {
  // A file that cannot be opened yields no lines, so nothing is allowed to skip.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // rfind('#', 0) == 0 is a prefix test: only a '#' as the first non-blank character makes a
    // line a comment.
    if (Trimmed(line).rfind('#', 0) == 0) continue;
    std::vector<std::string> fields;
    size_t start = 0;
    // "a | b | c" gives "a", "b", and then, after the loop, "c"; a line with a third bar gives
    // four fields and is ignored.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      fields.push_back(Trimmed(line.substr(start, bar - start)));
    }
    fields.push_back(Trimmed(line.substr(start)));
    // An entry without its reason lets nothing skip.
    if (fields.size() != 3 || fields[0].empty() || fields[1].empty() || fields[2].empty()) {
      continue;
    }
    // With flags 0, '*' also matches '/' and a leading '.'.
    if (::fnmatch(fields[0].c_str(), run.c_str(), 0) == 0 &&
        ::fnmatch(fields[1].c_str(), name.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

bool SkipFails() {
  const char* value = std::getenv("TANDREL_NO_SKIPS");
  if (value == nullptr || std::strcmp(value, "1") != 0) return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test body there is no name to look up, so the skip fails.
  if (info == nullptr) return true;
  return !SkipAllowedBy(TANDREL_ALLOWED_SKIPS, TANDREL_TEST_RUN,
                        std::string(info->test_suite_name()) + "." + info->name());
}

}  // namespace test
