// Last-write times at and past every limit of a stamp: 1980 and 2107, 1601,
// and the largest time a file time can hold. A file whose time the stamp
// cannot hold exists: it stamps as earlier or later than every packed time. A tmpfs keeps the times that
// other file systems clamp, so the files past those are made there.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/files.h"
#include "support/env.h"
#include "support/process.h"
#include "support/mount.h"
#include "support/stamp.h"
#include "support/text.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and 100-ns ticks per second.
constexpr long long kEpochDifference = 11'644'473'600;
constexpr long long kTicksPerSecond = 10'000'000;
// The last whole second that a 64-bit count of ticks from 1601 holds.
constexpr long long kLastFileTimeSecond =
    static_cast<long long>(UINT64_MAX / kTicksPerSecond) - kEpochDifference;
// The first second past it whose count, cut to 64 bits, is a time shortly
// after 1601: adding a time since 1970 to it gives, cut to 64 bits, about
// that time.
constexpr long long kWrapSecond = kLastFileTimeSecond + 1 + kEpochDifference;

using test::Stamp;

struct TimeCase {
  const char* name;
  long long seconds;  // since 1970, UTC
  long nanoseconds;
  TFileStamp stamp;
  // Made on a tmpfs, which keeps the times that other file systems clamp.
  bool onTmpfs = true;
};

class TimeLimitTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLimitTest, PacksTimesOf1980To2107AndClampsTheOthers) {
  const TimeCase& c = GetParam();
  test::ScopedEnv env;
  env.Set("TZ", "UTC0");
  test::TempDir dir;
  std::string file = dir / "file";
  std::optional<test::Mount> fs;
  if (c.onTmpfs) {
    fs.emplace(64 * 1024);
    TANDREL_SKIP_UNLESS_MOUNTED(*fs);
    file = *fs / "file";
  }
  test::WriteFileText(file, "x");
  test::SetMtime(file, c.seconds, c.nanoseconds);
  EXPECT_EQ(FileStamp(file), c.stamp);
  EXPECT_TRUE(FileIsPresent(file));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TimeLimitTest,
    ::testing::Values(
        TimeCase{"Before1601", -kEpochDifference - 1, 0, kEarliestStamp},
        TimeCase{"First1601", -kEpochDifference, 0, kEarliestStamp},
        TimeCase{"Epoch", 0, 0, kEarliestStamp, false},
        TimeCase{"OneSecondAfterTheEpoch", 1, 0, kEarliestStamp, false},
        TimeCase{"Before1970", -14'182'980, 0, kEarliestStamp, false},  // 1969-07-20 20:17
        TimeCase{"JustBefore1980", 315'532'799, 999'999'999, kEarliestStamp, false},
        TimeCase{"First1980", 315'532'800, 0, Stamp(1980, 1, 1, 0, 0, 0), false},
        TimeCase{"LastOfPositive", 2'335'219'199, 0, Stamp(2043, 12, 31, 23, 59, 59), false},
        TimeCase{"Year2044IsNegative", 2'335'219'200, 0, Stamp(2044, 1, 1, 0, 0, 0), false},
        TimeCase{"Last2107", 4'354'819'199, 999'999'999, Stamp(2107, 12, 31, 23, 59, 59),
                 false},
        TimeCase{"First2108", 4'354'819'200, 0, kLatestStamp},
        TimeCase{"Year2110", 4'449'513'600, 0, kLatestStamp},
        TimeCase{"LastFileTime", kLastFileTimeSecond, 0, kLatestStamp},
        TimeCase{"PastTheLastFileTime", kLastFileTimeSecond + 1, 0, kLatestStamp},
        // Cut to 64 bits these would read as 2000 and 2107.
        TimeCase{"WouldWrapTo2000", kWrapSecond + 946'684'800, 0, kLatestStamp},
        TimeCase{"WouldWrapTo2107", kWrapSecond + 4'354'819'000, 0, kLatestStamp},
        TimeCase{"LargestSecond", INT64_MAX, 0, kLatestStamp}),
    [](const auto& info) { return std::string(info.param.name); });

// The real program: a time far past 2107 never wraps into the stamp's
// years. Such a source is newer than any destination of those years, and
// such a destination is newer than any source of them.
TEST(TimeLimitRunTest, TimesPast2107NeverWrapIntoTheStampYears) {
  test::Mount fs(64 * 1024);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  const long long k2030 = 1'893'456'000;
  test::RunOptions options;
  options.cwd = fs.path();
  options.env = {"TZ=UTC0"};

  // Cut to 64 bits the source's time would read as 2030, after the destination.
  test::WriteFileText(fs / "far", "far future");
  test::SetMtime(fs / "far", kWrapSecond + k2030);
  test::WriteFileText(fs / "old", "old");
  test::SetMtime(fs / "old", 946'684'800);
  test::RunResult run = test::Run({test::TandrelPath(), "far", "old"}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, test::ResultLine(0, "far", "old"));
  EXPECT_EQ(test::ReadFileText(fs / "old"), "far future");

  // Cut to 64 bits the destination's time would read as 2040, after the source.
  test::WriteFileText(fs / "dest", "far future");
  test::SetMtime(fs / "dest", kWrapSecond + 2'209'075'200);
  test::WriteFileText(fs / "src", "2030");
  test::SetMtime(fs / "src", k2030);
  run = test::Run({test::TandrelPath(), "src", "dest"}, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, test::ResultLine(1, "src", "dest"));
  EXPECT_EQ(test::ReadFileText(fs / "dest"), "far future");
}

}  // namespace
