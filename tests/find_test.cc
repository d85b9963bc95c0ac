// The platform's file search, file times and code-page facts, on real files
// in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/calls.h"
#include "platform/linux/handles.h"
#include "support/codepage.h"
#include "support/env.h"
#include "support/process.h"

namespace {

// Holds one search in order, names and whole entries side by side; when FindFirstFileA fails only
// firstError is set and both vectors stay empty.
struct Listing {
  DWORD firstError = 0;  // GetLastError when FindFirstFileA fails
  DWORD endError = 0;    // GetLastError when FindNextFileA ends the listing
  std::vector<std::string> names;
  std::vector<WIN32_FIND_DATAA> entries;
};

// Every entry that a search lists, read to the end and closed.
Listing ListAll(const std::string& pattern) {
  Listing listing;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    listing.firstError = GetLastError();
    return listing;
  }
  do {
    listing.names.push_back(entry.cFileName);
    listing.entries.push_back(entry);
  } while (FindNextFileA(search, &entry) && listing.names.size() < 100000);
  listing.endError = GetLastError();
  EXPECT_TRUE(FindClose(search));
  return listing;
}

std::uint64_t Ticks(const FILETIME& time) {
  // A FILETIME is a 64-bit count of 100-nanosecond ticks split into two DWORDs; this joins them,
  // high half on top.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("LC_ALL", nullptr).Set("LC_CTYPE", nullptr).Set("LANG", "C.UTF-8");
    descriptors_ = test::OpenDescriptorCount();
    // posix::calls is the process-wide table of system calls the search uses; it is saved here and
    // restored in TearDown, so a test that swaps in a hook leaves the next test the real calls.
    saved_ = posix::calls;
  }
  void TearDown() override {
    posix::calls = saved_;
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors_);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }
  void Touch(const std::string& name) { test::WriteFileText(Path(name), "x"); }
  void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0); }

  test::TempDir dir_;
  test::ScopedCodePage env_;
  int descriptors_ = 0;
  posix::Calls saved_;
};

// Every byte but the slash belongs to a name, and a name is never a
// pattern: each file is found by its own name alone, beside decoys that a
// pattern or a Windows reading would find first.
TEST_F(FindTest, NamesAreLookedUpAsTheyAre) {
  // Each name stands beside a decoy a wrong reading would also match: "x!" for the "?" of "x?",
  // every file for "*", "a" for "[ab]", "b.txt" for "a\b.txt" split at the backslash, "30.txt" for
  // "run-12:30.txt" split at the colon.
  const std::string names[] = {"x?", "x!", "*", "[ab]", "a", "a\\b.txt", "b.txt", "X:", "a:b",
                               "He said \"hi\".txt", "He said hi.txt", "run-12:30.txt", "30.txt"};
  // Each name gets its own second from 1'500'000'001 on, and the check loop counts again from the
  // same start, so a decoy returned in its place would also show the wrong time.
  long long second = 1'500'000'000;
  for (const std::string& name : names) {
    Touch(name);
    test::SetMtime(Path(name), ++second, 0);
  }
  second = 1'500'000'000;
  for (const std::string& name : names) {
    Listing listing = ListAll(Path(name));
    ASSERT_EQ(listing.names, std::vector<std::string>{name}) << name;
    // Unix seconds become ticks by adding the 11'644'473'600 seconds from 1601 to 1970 and
    // multiplying by 10'000'000; the first name, at 1'500'000'001 s, expects 13'144'473'601 × 10^7
    // ticks.
    EXPECT_EQ(Ticks(listing.entries[0].ftLastWriteTime),
              (static_cast<std::uint64_t>(++second) + 11'644'473'600ull) * 10'000'000ull)
        << name;
    EXPECT_EQ(listing.endError, ERROR_NO_MORE_FILES) << name;
  }
  MakeDir("empty");
  // In an empty directory "*" and "?" are plain names that match nothing, so the search fails with
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ListAll(Path("empty/*")).firstError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ListAll(Path("empty/?")).firstError, ERROR_FILE_NOT_FOUND);
}

TEST_F(FindTest, DirectoriesAreFoundByTheirNameWithOrWithoutAFinalSlash) {
  MakeDir("sub");
  // One or two trailing slashes still list one entry named "sub" with exactly the directory bit,
  // as 0755 and a name without a leading dot add neither read-only nor hidden.
  for (const std::string& path : {Path("sub"), Path("sub") + "/", Path("sub") + "//"}) {
    Listing listing = ListAll(path);
    ASSERT_EQ(listing.names, std::vector<std::string>{"sub"}) << path;
    EXPECT_EQ(listing.entries[0].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY) << path;
  }
  Listing root = ListAll("/");
  ASSERT_EQ(root.names, std::vector<std::string>{"/"});
  EXPECT_NE(root.entries[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(FindTest, FindsNothingWhereTheKernelFindsNothing) {
  Touch("file");
  EXPECT_EQ(ListAll(Path("missing")).firstError, ERROR_FILE_NOT_FOUND);
  // A missing parent gives ERROR_FILE_NOT_FOUND, while a regular file used as a directory, with or
  // without a name after it, gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(ListAll(Path("missing/file")).firstError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ListAll(Path("file/")).firstError, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ListAll(Path("file/x")).firstError, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ListAll("").firstError, ERROR_FILE_NOT_FOUND);
  // A Windows path is a name like any other, and none of these exists here.
  EXPECT_EQ(ListAll(Path("C:\\file")).firstError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ListAll("C:" + Path("file")).firstError, ERROR_FILE_NOT_FOUND);
}

TEST_F(FindTest, FollowsLinksAndFindsNoDanglingOnes) {
  MakeDir("real");
  Touch("target");
  test::SetMtime(Path("target"), 1'600'000'000, 500);
  ASSERT_EQ(::symlink("real", Path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("target", Path("filelink").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);

  // Links are followed: a directory link reports the directory bit, a file link reports the
  // target's time, and a dangling link is not found though the link itself exists.
  Listing dirLink = ListAll(Path("dirlink"));
  ASSERT_EQ(dirLink.names, std::vector<std::string>{"dirlink"});
  EXPECT_EQ(dirLink.entries[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
            FILE_ATTRIBUTE_DIRECTORY);

  Listing fileLink = ListAll(Path("filelink"));
  ASSERT_EQ(fileLink.names, std::vector<std::string>{"filelink"});
  // The target's 500 nanoseconds are 5 ticks of 100 ns on top of the whole seconds.
  EXPECT_EQ(Ticks(fileLink.entries[0].ftLastWriteTime),
            (1'600'000'000ull + 11'644'473'600ull) * 10'000'000ull + 5);

  EXPECT_EQ(ListAll(Path("dangling")).firstError, ERROR_FILE_NOT_FOUND);
}

// A path past PATH_MAX names its entry as a shorter one does; only a single
// name longer than the kernel takes fails, as the kernel fails it.
TEST_F(FindTest, PathsPastPathMaxNameTheirEntry) {
  std::string path = dir_.path();
  // The tree is built one component at a time through directory descriptors with mkdirat and
  // openat, because calls that take the whole path refuse one past PATH_MAX.
  int dir = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // Each component is 202 bytes, well under the per-name limit, and each level adds 204 with the
  // doubled slash, so the loop stops on the first level that takes the path to 5000 bytes or more.
  const std::string component = "a long directory name " + std::string(180, 'd');
  while (path.size() < 5000) {
    ASSERT_EQ(::mkdirat(dir, component.c_str(), 0755), 0);
    int next = ::openat(dir, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ::close(dir);
    dir = next;
    path += "//" + component;  // doubled slashes too
  }
  int file = ::openat(dir, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  ASSERT_EQ(::futimens(file, times), 0);
  ::close(file);
  ::close(dir);
  Listing listing = ListAll(path + "/file");
  ASSERT_EQ(listing.names, std::vector<std::string>{"file"});
  EXPECT_EQ(Ticks(listing.entries[0].ftLastWriteTime),
            (1'600'000'000ull + 11'644'473'600ull) * 10'000'000ull);
  EXPECT_TRUE(IsExistingDirectory(path.c_str()));
  EXPECT_TRUE(IsExistingDirectory((path + "/").c_str()));
  EXPECT_EQ(ListAll(path + "/missing").firstError, ERROR_FILE_NOT_FOUND);
  // A single component of 5000 bytes is past the kernel's per-name limit, so only a non-zero code
  // is required, not which one.
  EXPECT_NE(ListAll(Path(std::string(5000, 'n'))).firstError, 0u);
  // Nothing stays open.
}

struct AttributeCase {
  const char* name;
  const char* entry;
  bool directory;
  mode_t mode;
  DWORD attributes;
};

class FindAttributeTest : public FindTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(FindAttributeTest, ReportsWindowsAttributeBits) {
  const AttributeCase& c = GetParam();
  if (c.directory) {
    MakeDir(c.entry);
  } else {
    Touch(c.entry);
  }
  ASSERT_EQ(::chmod(Path(c.entry).c_str(), c.mode), 0);
  Listing listing = ListAll(Path(c.entry));
  ::chmod(Path(c.entry).c_str(), 0755);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].dwFileAttributes, c.attributes);
}

// Expected bits are the Windows values archive 0x20 for files, directory 0x10 without archive,
// read-only 0x01 for these modes without write bits, and hidden 0x02 for a leading dot; 0x23 is
// all three file bits.
INSTANTIATE_TEST_SUITE_P(
    Bits, FindAttributeTest,
    ::testing::Values(AttributeCase{"PlainFile", "file", false, 0644, 0x20},
                      AttributeCase{"ReadOnlyFile", "file", false, 0444, 0x21},
                      AttributeCase{"HiddenFile", ".file", false, 0644, 0x22},
                      AttributeCase{"HiddenReadOnlyFile", ".file", false, 0400, 0x23},
                      AttributeCase{"Directory", "sub", true, 0755, 0x10},
                      AttributeCase{"HiddenDirectory", ".sub", true, 0755, 0x12},
                      AttributeCase{"ReadOnlyDirectory", "sub", true, 0555, 0x11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FindTest, ReportsTimeTo100NanosecondsAndTheFullSize) {
  Touch("big");
  // truncate makes a sparse file of (5 << 30) + 7 bytes without writing them; 5 × 2^30 is 2^32 +
  // 2^30, so the high DWORD is 1 and the low one 2^30 + 7.
  ASSERT_EQ(::truncate(Path("big").c_str(), (5ll << 30) + 7), 0);  // sparse
  test::SetMtime(Path("big"), 1'234'567'890, 123'456'789);
  Listing listing = ListAll(Path("big"));
  ASSERT_EQ(listing.entries.size(), 1u);
  const WIN32_FIND_DATAA& entry = listing.entries[0];
  // 123'456'789 ns is 1'234'567 whole ticks of 100 ns; the last 89 ns are dropped.
  EXPECT_EQ(Ticks(entry.ftLastWriteTime),
            (1'234'567'890ull + 11'644'473'600ull) * 10'000'000ull + 1'234'567);
  EXPECT_EQ(entry.nFileSizeHigh, 1u);
  EXPECT_EQ(entry.nFileSizeLow, (1u << 30) + 7);
}

TEST_F(FindTest, SearchPastTheEndAndBadHandlesFailCleanly) {
  Touch("only");
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(Path("only").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The single entry came with FindFirstFileA, so the first FindNextFileA already ends the
  // listing, and asking again still fails.
  EXPECT_FALSE(FindNextFileA(search, &entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFileA(search, &entry));
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A handle that names no open search is refused as Windows refuses it, and
// never read or freed: the open search beside it goes on unharmed.
TEST_F(FindTest, HandlesThatNameNoOpenSearchAreRefused) {
  Touch("a");
  Touch("b");
  WIN32_FIND_DATAA entry;
  HANDLE open = FindFirstFileA(Path("b").c_str(), &entry);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  // This search is closed at once so its handle value names no open search; the file descriptor
  // and standard output are real handles that are not searches.
  HANDLE closed = FindFirstFileA(Path("a").c_str(), &entry);
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(FindClose(closed));
  const int fd = ::open(Path("a").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const struct {
    const char* what;
    HANDLE handle;
  } cases[] = {
      {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
      {"null", nullptr},
      {"standard output", GetStdHandle(STD_OUTPUT_HANDLE)},
      {"an open file", HandleFromFd(fd)},
      {"a closed search", closed},
  };
  for (const auto& c : cases) {
    // Clearing the code first makes the ERROR_INVALID_HANDLE checked come from this call, not an
    // earlier one.
    SetLastError(0);
    EXPECT_FALSE(FindNextFileA(c.handle, &entry)) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
    SetLastError(0);
    EXPECT_FALSE(FindClose(c.handle)) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
  }
  ::close(fd);
  EXPECT_FALSE(FindNextFileA(open, &entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(open));
}

// More searches open at once than a process usually holds: each its own,
// each closed once.
TEST_F(FindTest, ManySearchesOpenAtOnceAreEachTheirOwn) {
  Touch("a");
  WIN32_FIND_DATAA entry;
  std::vector<HANDLE> searches;
  for (int i = 0; i < 10; ++i) {
    searches.push_back(FindFirstFileA(Path("a").c_str(), &entry));
    ASSERT_NE(searches.back(), INVALID_HANDLE_VALUE);
  }
  // std::unique on a sorted copy shows no handle value was given twice; the second round of
  // FindClose must fail on each, as all are already closed.
  std::vector<HANDLE> distinct = searches;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (HANDLE search : searches) EXPECT_TRUE(FindClose(search));
  for (HANDLE search : searches) EXPECT_FALSE(FindClose(search));
}

// Counts the calls a search makes of the file system.
class FindCostTest : public FindTest {
 protected:
  // The hooks are plain function pointers, so the counts live in static members that SetUp zeroes
  // for each test.
  static inline int opened = 0;
  static inline int looked = 0;
  static DIR* CountingOpendir(const char* path) {
    ++opened;
    return ::opendir(path);
  }
  static int CountingFstatat(int base, const char* path, struct stat* info, int flags) {
    ++looked;
    return ::fstatat(base, path, info, flags);
  }
  void SetUp() override {
    FindTest::SetUp();
    opened = looked = 0;
    // The hooks go in after FindTest::SetUp has saved the real table, so TearDown restores the
    // real calls.
    posix::calls.opendir = CountingOpendir;
    posix::calls.fstatat = CountingFstatat;
  }
};

// However large the directory, a name costs one lookup and no listing.
TEST_F(FindCostTest, ANameIsOneLookupAndNoDirectoryIsRead) {
  // Fifty other files surround the one named "*", so listing the directory or matching a pattern
  // would both return more names and cost an opendir.
  for (int i = 0; i < 50; ++i) Touch("f" + std::to_string(i));
  Touch("*");
  EXPECT_EQ(ListAll(Path("*")).names, std::vector<std::string>{"*"});
  // Listing "*" costs one fstatat; the two IsExistingDirectory calls then cost one each, and none
  // of the three opens a directory.
  EXPECT_EQ(looked, 1);
  looked = 0;
  EXPECT_TRUE(IsExistingDirectory(dir_.path().c_str()));
  EXPECT_FALSE(IsExistingDirectory(Path("*").c_str()));
  EXPECT_EQ(looked, 2);
  EXPECT_EQ(opened, 0);
}

// Fails the lookup with a given errno.
class FindFaultTest : public FindTest {
 protected:
  static inline int failure = 0;
  // Ignores its arguments and fails with the errno the test put in failure; the test installs it
  // after SetUp has saved the real fstatat.
  static int FailingFstatat(int, const char*, struct stat*, int) {
    errno = failure;
    return -1;
  }
};

TEST_F(FindFaultTest, FailedLookupGivesTheMappedCode) {
  Touch("file.txt");
  posix::calls.fstatat = FailingFstatat;
  const std::pair<int, DWORD> cases[] = {{EACCES, ERROR_ACCESS_DENIED},
                                         {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
                                         {EIO, ERROR_IO_DEVICE},
                                         {ENAMETOOLONG, 31}};
  for (const auto& [error, code] : cases) {
    failure = error;
    EXPECT_EQ(ListAll(Path("file.txt")).firstError, code) << error;
  }
}

// --- times --------------------------------------------------------------------

FILETIME FileTimeOf(long long unixSeconds, long long extraTicks = 0) {
  // The inverse of Ticks: seconds since 1970 become ticks since 1601, extraTicks adds the part
  // below a second, and the result is cut into low and high DWORDs.
  std::uint64_t ticks = static_cast<std::uint64_t>(unixSeconds + 11'644'473'600ll) * 10'000'000ull +
                        static_cast<std::uint64_t>(extraTicks);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct DosCase {
  const char* name;
  long long unixSeconds;  // read as local time already
  long long extraTicks;
  bool packs;
  WORD date;
  WORD time;
};

class DosDateTimeTest : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosDateTimeTest, PacksYears1980To2107) {
  const DosCase& c = GetParam();
  FILETIME time = FileTimeOf(c.unixSeconds, c.extraTicks);
  // Both outputs start at 0xFFFF, which no case expects, so a success that left them unwritten
  // shows as a mismatch.
  WORD date = 0xFFFF, dosTime = 0xFFFF;
  EXPECT_EQ(FileTimeToDosDateTime(&time, &date, &dosTime) != 0, c.packs);
  if (!c.packs) return;
  EXPECT_EQ(date, c.date);
  EXPECT_EQ(dosTime, c.time);
}

// Years since 1980 go in bits 9–15, month in 5–8, day in 0–4; Date(2024, 2, 29) is (44 << 9) | (2
// << 5) | 29 = 22621.
constexpr WORD Date(int year, int month, int day) {
  return static_cast<WORD>(((year - 1980) << 9) | (month << 5) | day);
}
// Hour goes in bits 11–15, minute in 5–10 and the halved second in 0–4, so Time(12, 4, 5) and
// Time(12, 4, 4) are both 24706.
constexpr WORD Time(int hour, int minute, int second) {
  return static_cast<WORD>((hour << 11) | (minute << 5) | (second / 2));
}

// 315'532'800 s is the first instant of 1980 and 4'354'819'199 s plus 9'999'999 ticks the last
// tick of 2107; one tick earlier or one second later fails, and an odd second with almost a whole
// second more still packs as the halved second.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, DosDateTimeTest,
    ::testing::Values(
        DosCase{"FirstInstant", 315'532'800, 0, true, Date(1980, 1, 1), Time(0, 0, 0)},
        DosCase{"JustBefore1980", 315'532'799, 9'999'999, false, 0, 0},
        DosCase{"Before1970", -86'400, 0, false, 0, 0},
        DosCase{"LeapDay", 1'709'208'245, 0, true, Date(2024, 2, 29), Time(12, 4, 5)},
        DosCase{"OddSecondRoundsDown", 1'709'208'245, 9'999'999, true, Date(2024, 2, 29),
                Time(12, 4, 4)},
        DosCase{"Year2044", 2'335'219'200, 0, true, Date(2044, 1, 1), Time(0, 0, 0)},
        DosCase{"LastInstant", 4'354'819'199, 9'999'999, true, Date(2107, 12, 31),
                Time(23, 59, 59)},
        DosCase{"Year2108", 4'354'819'200, 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalFileTimeTest, ShiftsByTheOffsetInForceNow) {
  test::ScopedEnv env;
  // <+0530>-5:30 is five and a half hours east, POSIX writing the sign reversed, so local ticks
  // are 19'800 s × 10^7 above UTC, the 42 extra ticks carried along.
  env.Set("TZ", "<+0530>-5:30");
  FILETIME utc = FileTimeOf(1'000'000'000, 42), local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(local), Ticks(utc) + 19'800ull * 10'000'000ull);
}

TEST(LocalFileTimeTest, GivesSummerAndWinterFilesTheSameShift) {
  test::ScopedEnv env;
  // A January and a July instant get the same shift, the offset in force when the test runs: minus
  // five hours in standard time or minus four in daylight time.
  env.Set("TZ", "EST5EDT,M3.2.0,M11.1.0");
  FILETIME winter = FileTimeOf(1'704'110'400), summer = FileTimeOf(1'719'835'200);
  FILETIME winterLocal{}, summerLocal{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&winter, &winterLocal));
  ASSERT_TRUE(FileTimeToLocalFileTime(&summer, &summerLocal));
  EXPECT_EQ(Ticks(winterLocal) - Ticks(winter), Ticks(summerLocal) - Ticks(summer));
  std::int64_t shift = static_cast<std::int64_t>(Ticks(winterLocal) - Ticks(winter));
  EXPECT_TRUE(shift == -5ll * 3600 * 10'000'000 || shift == -4ll * 3600 * 10'000'000) << shift;
}

// --- code pages ---------------------------------------------------------------

struct CodePageCase {
  const char* name;
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  std::vector<int> leadBytes;  // the pairs before the zero pair; empty: not double-byte
};

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTest, NamesTheDoubleByteFactsOfTheLocale) {
  const CodePageCase& c = GetParam();
  test::ScopedCodePage env;
  env.Set("LC_ALL", c.lcAll).Set("LC_CTYPE", c.lcCtype).Set("LANG", c.lang);
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED) != 0, !c.leadBytes.empty());
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  // The pairs are padded with zeros to MAX_LEADBYTES, so the zero pair ending the list and every
  // unused byte after it are checked too.
  std::vector<int> expected = c.leadBytes;
  expected.resize(MAX_LEADBYTES, 0);
  EXPECT_EQ(std::vector<int>(info.LeadByte, info.LeadByte + MAX_LEADBYTES), expected);
  EXPECT_EQ(info.MaxCharSize, c.leadBytes.empty() ? 1u : 2u);
}

// Shift-JIS has two lead ranges, 0x81–0x9F and 0xE0–0xFC; the other double-byte code sets here
// share the one range 0x81–0xFE.
const std::vector<int> kShiftJis = {0x81, 0x9F, 0xE0, 0xFC};
const std::vector<int> kWide = {0x81, 0xFE};

// The order of choice is LC_ALL, then LC_CTYPE, then LANG, an empty LC_ALL counting as unset; code
// sets match in several spellings, an @modifier is passed over, and UTF-8, EUC-JP, no code set, C
// or no locale give no lead bytes.
INSTANTIATE_TEST_SUITE_P(
    Locales, CodePageTest,
    ::testing::Values(
        CodePageCase{"ShiftJis", nullptr, nullptr, "ja_JP.SJIS", kShiftJis},
        CodePageCase{"ShiftJisSpelledOut", nullptr, nullptr, "ja_JP.Shift_JIS", kShiftJis},
        CodePageCase{"Cp932", nullptr, nullptr, "ja_JP.cp932", kShiftJis},
        CodePageCase{"Windows31J", nullptr, nullptr, "ja_JP.Windows-31J", kShiftJis},
        CodePageCase{"Gbk", nullptr, nullptr, "zh_CN.GBK", kWide},
        CodePageCase{"Cp936", nullptr, nullptr, "zh_CN.CP936", kWide},
        CodePageCase{"Gb2312", nullptr, nullptr, "zh_CN.gb2312", kWide},
        CodePageCase{"EucKr", nullptr, nullptr, "ko_KR.EUC-KR", kWide},
        CodePageCase{"Cp949", nullptr, nullptr, "ko_KR.CP949", kWide},
        CodePageCase{"Uhc", nullptr, nullptr, "ko_KR.UHC", kWide},
        CodePageCase{"Big5", nullptr, nullptr, "zh_TW.Big5", kWide},
        CodePageCase{"Big5Hkscs", nullptr, nullptr, "zh_HK.BIG5-HKSCS", kWide},
        CodePageCase{"Cp950", nullptr, nullptr, "zh_TW.cp950", kWide},
        CodePageCase{"WithModifier", nullptr, nullptr, "ja_JP.SJIS@euro", kShiftJis},
        CodePageCase{"Utf8", nullptr, nullptr, "ja_JP.UTF-8", {}},
        CodePageCase{"EucJp", nullptr, nullptr, "ja_JP.eucJP", {}},
        CodePageCase{"NoCodeSet", nullptr, nullptr, "ja_JP", {}},
        CodePageCase{"CLocale", nullptr, nullptr, "C", {}},
        CodePageCase{"Unset", nullptr, nullptr, nullptr, {}},
        CodePageCase{"CtypeBeatsLang", nullptr, "ja_JP.SJIS", "en_US.UTF-8", kShiftJis},
        CodePageCase{"AllBeatsCtype", "en_US.UTF-8", "ja_JP.SJIS", "ja_JP.SJIS", {}},
        CodePageCase{"EmptyAllCountsAsUnset", "", nullptr, "zh_CN.GBK", kWide}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageQueryTest, OtherQueriesAnswerNothing) {
  EXPECT_EQ(GetSystemMetrics(0), 0);
  CPINFO info;
  EXPECT_FALSE(GetCPInfo(65001, &info));
}

// A backslash byte is a byte of the name whatever the code page, whether or
// not it ends a double-byte character.
TEST_F(FindTest, BackslashByteBelongsToTheNameInEveryCodePage) {
  // The name is 0x95 then the backslash byte 0x5C; 0x95 lies in Shift-JIS's first lead range, so
  // under ja_JP.SJIS the pair is one character and under UTF-8 two bytes, and the file must be
  // found by its full name both times.
  Touch("\x95\\");
  for (const char* locale : {"C.UTF-8", "ja_JP.SJIS"}) {
    env_.Set("LANG", locale);
    EXPECT_EQ(ListAll(Path("\x95\\")).names, std::vector<std::string>{"\x95\\"}) << locale;
  }
}

}  // namespace
