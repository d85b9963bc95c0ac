// The zone reader against the C library's localtime_r: over every zone file
// of the machine at every transition, a second either side and a spread of
// times, and over zone files made here for the ways a file is picked.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/timezone.h"
#include "support/env.h"
#include "support/process.h"
#include "support/skip.h"

namespace {

constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";

// The C library's UTC offset, in seconds, at a time under the current TZ; 0 when localtime_r
// fails.
std::int64_t LibraryOffset(std::int64_t time) {
  std::time_t value = static_cast<std::time_t>(time);
  struct tm parts {};
  return ::localtime_r(&value, &parts) != nullptr ? parts.tm_gmtoff : 0;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The whole file as raw bytes; a file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(file), {}};
}

// Points into the string's own storage, so it is valid only while that string lives unchanged.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Every regular file under the directory, by name relative to it.
void ListFiles(const std::string& root, const std::string& relative,
               std::vector<std::string>& names) {
  DIR* dir = ::opendir((root + "/" + relative).c_str());
  // A directory that cannot be opened is skipped silently.
  if (dir == nullptr) return;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // stat rather than lstat, so links are followed: a linked zone file is listed under the link's
    // name, and a linked directory is walked.
    if (::stat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      ListFiles(root, path, names);
    } else if (S_ISREG(info.st_mode)) {
      names.push_back(path);
    }
  }
  ::closedir(dir);
}

// 1811 to 9999, and each half year of the years files are written about.
std::vector<std::int64_t> SpreadOfTimes() {
  std::vector<std::int64_t> times;
  const std::int64_t first = -4'954'233'600, last = 253'402'300'799;
  // The step is divided before it is multiplied, so point 2000 can fall short of last by the
  // remainder; last is pushed on its own below.
  for (int i = 0; i <= 2000; ++i) times.push_back(first + (last - first) / 2000 * i);
  // 15'778'476 s is half of a 365.2425-day year, and 2'208'988'800 is seventy years after 1970.
  for (std::int64_t t = 0; t < 2'208'988'800; t += 15'778'476) times.push_back(t);
  times.push_back(last);
  return times;
}

TEST(ZoneReaderTest, GivesTheCLibrarysOffsetForEveryZoneFileAtEveryTransition) {
  std::vector<std::string> names;
  ListFiles(kZoneDirectory, "", names);
  // No zone files means no tzdata to compare against.
  if (names.empty()) TANDREL_SKIP(std::string("no zone files in ") + kZoneDirectory + " (tzdata)");
  test::ScopedEnv env;
  // With TZDIR unset, the reader must resolve names in the default directory, which the path check
  // below expects.
  env.Set("TZDIR", nullptr);
  const std::vector<std::int64_t> spread = SpreadOfTimes();
  int zones = 0, read = 0, mismatches = 0;
  long compared = 0;
  for (const std::string& name : names) {
    std::string bytes = ReadBytes(std::string(kZoneDirectory) + "/" + name);
    // A file without the TZif magic is not a zone file and is not counted.
    if (bytes.compare(0, 4, "TZif") != 0) continue;
    ++zones;
    // TZ names the file relative to the zone directory, so the reader's lookup must land on
    // exactly the listed file.
    env.Set("TZ", name.c_str());
    char path[512];
    ASSERT_TRUE(posix::ZoneFilePath(path, sizeof path)) << name;
    ASSERT_EQ(std::string(path), std::string(kZoneDirectory) + "/" + name);
    posix::ZoneFile zone;
    // bytes[4] is the version byte; NUL means version 1.
    if (!zone.Parse(Bytes(bytes), bytes.size())) {
      // Only version 1 files and files with leap seconds go to the C library.
      EXPECT_TRUE(bytes[4] == '\0' || name.rfind("right/", 0) == 0) << name;
      continue;
    }
    ++read;
    // Each zone is probed at the shared spread plus every transition and one second either side of
    // it, where the offset changes.
    std::vector<std::int64_t> times = spread;
    for (std::uint32_t i = 0; i < zone.TransitionCount(); ++i) {
      for (int step = -1; step <= 1; ++step) times.push_back(zone.Transition(i) + step);
    }
    for (std::int64_t time : times) {
      std::int32_t offset;
      if (!zone.OffsetAt(time, &offset)) continue;  // the C library's own answer
      ++compared;
      // Every mismatch is counted, but only the first ten are reported.
      if (offset != LibraryOffset(time) && ++mismatches <= 10) {
        ADD_FAILURE() << name << " at " << time << ": " << offset << " against "
                      << LibraryOffset(time);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The reader must parse more than half of the TZif files, e.g. 600 of 1200 is too few.
  EXPECT_GT(read, zones / 2) << "the reader took too few of the " << zones << " zone files";
  EXPECT_GT(compared, 0);
}

// --- zone files made here ------------------------------------------------------

struct ZoneType {
  // Seconds east of UTC, stored as the type's 32-bit offset.
  std::int32_t offset;
  // Becomes the type's isdst byte.
  bool daylight;
};

void Put32(std::string& out, std::uint32_t value) {
  // Big-endian, as TZif stores counts and times: 0x01020304 gives 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// A TZif file: the 32-bit block holds nothing for version 2 and later.
std::string MakeZone(char version, const std::vector<std::int64_t>& transitions,
                     const std::vector<unsigned char>& indexes,
                     const std::vector<ZoneType>& types, const std::string& footer) {
  // A 44-byte header: magic, version, 15 reserved bytes, then six counts (UT flags, standard
  // flags, leap seconds, transitions, types, name bytes). The header that is not full describes
  // one type and one name byte.
  auto header = [&](std::string& out, bool full) {
    out += "TZif";
    out += version;
    out += std::string(15, '\0');
    for (std::uint32_t count : {0u, 0u, 0u, full ? static_cast<std::uint32_t>(transitions.size()) : 0u,
                                full ? static_cast<std::uint32_t>(types.size()) : 1u,
                                full ? 4u : 1u}) {
      Put32(out, count);
    }
  };
  std::string out;
  // For version 2 and later, the first header and its block are a minimal 32-bit placeholder, and
  // the real data follows a second header with 64-bit times.
  const bool v1 = version == '\0';
  header(out, v1);
  if (!v1) {
    out += std::string(6, '\0') + '\0';  // one empty type and one name byte
    header(out, true);
  }
  for (std::int64_t time : transitions) {
    // The high word first, then the low word, e.g. -1 gives FFFFFFFF FFFFFFFF; version 1 writes
    // only the low 32 bits.
    if (!v1) Put32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) >> 32));
    Put32(out, static_cast<std::uint32_t>(time));
  }
  // Indexes are written as given, so a case can point past the type table.
  for (unsigned char index : indexes) out += static_cast<char>(index);
  // Six bytes per type, ending in name index 0, so every type shares the one name.
  for (const ZoneType& type : types) {
    Put32(out, static_cast<std::uint32_t>(type.offset));
    out += static_cast<char>(type.daylight ? 1 : 0);
    out += '\0';
  }
  // Four name bytes, which match the count of 4 in the full header.
  out += std::string("ABC") + '\0';
  // The footer sits between two newlines; an empty footer still writes both of them.
  if (!v1) out += "\n" + footer + "\n";
  return out;
}

struct MadeCase {
  const char* name;
  // Built when the test runs, not when the suite is instantiated.
  std::function<std::string()> zone;
};

class MadeZoneTest : public ::testing::TestWithParam<MadeCase> {};

// Each made file is picked by TZ in each way the C library allows, and the
// offset now must be the C library's.
TEST_P(MadeZoneTest, GivesTheCLibrarysOffsetNow) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "Made").c_str(), 0755), 0);
  const std::string zone = GetParam().zone();
  test::WriteFileText(dir / "Made/Zone", zone);
  // The same bytes under Universal in TZDIR, for the empty TZ that the loop tries last.
  test::WriteFileText(dir / "Universal", zone);
  const std::string absolute = dir / "Made/Zone";
  // Relative, colon-prefixed, absolute and empty TZ values each reach the made file in their own
  // way.
  for (const char* tz : {"Made/Zone", ":Made/Zone", absolute.c_str(), ""}) {
    test::ScopedEnv env;
    env.Set("TZDIR", dir.path().c_str()).Set("TZ", tz);
    const std::int64_t expected = LibraryOffset(std::time(nullptr));
    EXPECT_EQ(posix::UtcOffsetNow(), expected) << "TZ=\"" << tz << "\"";
  }
}

const std::int64_t kPast = 946'684'800;       // 2000
// One transition behind the present and one ahead, so cases test both sides of now.
const std::int64_t kFuture = 4'102'444'800;   // 2100

// Offsets such as 3 * 3600 + 7 carry odd seconds. Version1 casts its time to 32 bits because that
// format stores only 32. TypeIndexOutOfRange points index 5 at a table of one type.
INSTANTIATE_TEST_SUITE_P(
    Files, MadeZoneTest,
    ::testing::Values(
        MadeCase{"NoTransitions", [] { return MakeZone('2', {}, {}, {{3 * 3600 + 7, false}}, "<+030007>-3:00:07"); }},
        MadeCase{"DaylightFirstType", [] { return MakeZone('2', {}, {}, {{7200, true}, {-3600, false}}, ""); }},
        MadeCase{"AllDaylight", [] { return MakeZone('3', {kFuture}, {0}, {{5400, true}, {7200, true}}, ""); }},
        MadeCase{"PastLastTransitionNoFooter", [] { return MakeZone('2', {kPast}, {1}, {{0, false}, {-9000, false}}, ""); }},
        MadeCase{"FooterWithoutDaylight", [] { return MakeZone('2', {kPast}, {0}, {{3600, false}}, "ABC-5:45"); }},
        MadeCase{"FooterWithDaylight", [] { return MakeZone('2', {kPast}, {0}, {{3600, false}}, "ABC-1DEF,M3.5.0,M10.5.0/3"); }},
        MadeCase{"FooterNotUnderstood", [] { return MakeZone('2', {kPast}, {0}, {{3600, false}}, "AB-1"); }},
        MadeCase{"BeforeAFutureTransition", [] { return MakeZone('2', {kPast, kFuture}, {0, 1}, {{-18000, false}, {3600, false}}, "ABC-1"); }},
        MadeCase{"Version1", [] { return MakeZone('\0', {static_cast<std::int32_t>(kPast)}, {0}, {{7200, false}}, ""); }},
        MadeCase{"TypeIndexOutOfRange", [] { return MakeZone('2', {kPast}, {5}, {{7200, false}}, ""); }},
        MadeCase{"NotAZoneFile", [] { return std::string("not a zone file\n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A TZ that names no file is a rule, which the C library reads.
TEST(ZoneReaderTest, LeavesARuleTextToTheCLibrary) {
  // A rule text, a bare colon, and a name with no file: for each, the reader must agree with the
  // library.
  for (const char* tz : {"<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0", ":", "No/Such/Zone"}) {
    test::ScopedEnv env;
    env.Set("TZ", tz);
    EXPECT_EQ(posix::UtcOffsetNow(), LibraryOffset(std::time(nullptr))) << tz;
  }
}

}  // namespace
