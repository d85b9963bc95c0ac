// File stamps, presence and the attribute-filtered search, on real files in a
// temporary directory, with the local time zone pinned to UTC.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "runtime/files.h"
#include "runtime/paths.h"
#include "support/codepage.h"
#include "support/env.h"
#include "support/process.h"
#include "support/stamp.h"

namespace {

using test::Stamp;

// Each test runs with TZ at UTC0, LC_ALL unset and LANG at C.UTF-8, all put back by env_, and must
// end with as many open descriptors as it began with, so a search a test leaves open fails it in
// TearDown.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set returns the ScopedEnv, so the calls chain; with LC_ALL unset LANG alone picks the
    // locale, and UTC0 lets the local time File writes read back unshifted.
    env_.Set("TZ", "UTC0").Set("LC_ALL", nullptr).Set("LANG", "C.UTF-8");
    descriptors_ = test::OpenDescriptorCount();
  }
  void TearDown() override { EXPECT_EQ(test::OpenDescriptorCount(), descriptors_); }

  std::string Path(const std::string& name) const { return dir_ / name; }
  // Writes the four bytes "data" at dir_/name, sets its modification time from the given local
  // time (noon on the fifteenth of June unless told otherwise) and returns the full path.
  std::string File(const std::string& name, int year, int month = 6, int day = 15,
                   int hour = 12, int minute = 0, int second = 0, long nanoseconds = 0) {
    test::WriteFileText(Path(name), "data");
    test::SetMtime(Path(name), test::LocalTime(year, month, day, hour, minute, second),
                   nanoseconds);
    return Path(name);
  }
  void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0); }

  test::ScopedEnv env_;
  test::TempDir dir_;
  int descriptors_ = 0;
};

TEST_F(FilesTest, StampPacksTheLocalLastWriteTime) {
  std::string path = File("file.txt", 2020, 6, 15, 13, 45, 31);
  EXPECT_EQ(FileStamp(path), Stamp(2020, 6, 15, 13, 45, 31));
  EXPECT_TRUE(FileIsPresent(path));
  // A drive letter is a directory name like any other; there is none here.
  EXPECT_EQ(FileStamp("C:" + path), kNoStamp);
}

TEST_F(FilesTest, NothingToStampGivesMinusOne) {
  MakeDir("sub");
  File("sub/file.txt", 2020);
  // An empty path, a directory, names with a trailing slash or backslash and paths through a
  // missing entry all give kNoStamp and count as absent; the backslash is a name byte, so "sub\"
  // names an entry that does not exist.
  for (const std::string& path :
       {std::string(), Path("sub"), Path("sub") + "\\", Path("sub/file.txt") + "\\",
        Path("sub/file.txt") + "/", std::string("\\"), std::string("C:\\"), std::string("/"),
        Path("missing"), Path("sub/missing/file.txt")}) {
    EXPECT_EQ(FileStamp(path), kNoStamp) << path;
    EXPECT_FALSE(FileIsPresent(path)) << path;
  }
}

TEST_F(FilesTest, NamesAreNeverPatterns) {
  MakeDir("sub");
  File("sub/b.txt", 2021);
  File("sub/a.txt", 2019);
  File("sub/c.log", 2022);
  // No file is literally named "*.txt" yet, so the lookup fails though a.txt and b.txt would match
  // it as a pattern; once one exists, its own 2018 stamp comes back.
  EXPECT_EQ(FileStamp(Path("sub/*.txt")), kNoStamp);
  EXPECT_EQ(FileStamp(Path("sub/?.log")), kNoStamp);
  File("sub/*.txt", 2018);
  EXPECT_EQ(FileStamp(Path("sub/*.txt")), Stamp(2018, 6, 15, 12, 0, 0));
}

TEST_F(FilesTest, HiddenAndReadOnlyFilesHaveStamps) {
  std::string hidden = File(".hidden", 2020);
  std::string readOnly = File("readonly", 2020);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(FileStamp(hidden), Stamp(2020, 6, 15, 12, 0, 0));
  EXPECT_EQ(FileStamp(readOnly), Stamp(2020, 6, 15, 12, 0, 0));
}

// The years a stamp holds, at and past each end: tests/time_limits_test.cc.

TEST_F(FilesTest, Year2044StampIsNegativeButNotMinusOne) {
  // From 2044 on a stamp is negative as a signed value, yet it must stay apart from kNoStamp and
  // still compare below one from the last second of 2107.
  TFileStamp stamp = FileStamp(File("late", 2044, 3, 1));
  EXPECT_LT(stamp, 0);
  EXPECT_NE(stamp, kNoStamp);
  EXPECT_LT(stamp, FileStamp(File("later", 2107, 12, 31, 23, 59, 59)));
}

TEST_F(FilesTest, TimesInOneTwoSecondStepStampEqual) {
  // 10:00:00.1 and 10:00:01.999999999 fall in one two-second step and give one stamp, while
  // 10:00:02 gives that stamp plus one, so fractions are dropped, never rounded up.
  TFileStamp first = FileStamp(File("first", 2020, 6, 15, 10, 0, 0, 100'000'000));
  TFileStamp second = FileStamp(File("second", 2020, 6, 15, 10, 0, 1, 999'999'999));
  TFileStamp next = FileStamp(File("next", 2020, 6, 15, 10, 0, 2));
  EXPECT_EQ(first, second);
  EXPECT_EQ(next, first + 1);
}

TEST_F(FilesTest, StampUsesTheOffsetInForceNow) {
  std::string path = File("file", 2020, 6, 15, 12, 0, 0);  // 12:00 UTC
  // The file was written under UTC and the zone three hours east is set only afterwards, so
  // reading 15:00 shows FileStamp takes the offset at call time.
  env_.Set("TZ", "<+03>-3");
  EXPECT_EQ(FileStamp(path), Stamp(2020, 6, 15, 15, 0, 0));
}

// --- the search ---------------------------------------------------------------

TEST_F(FilesTest, SearchFillsTheRecordAndEndSearchClosesItOnce) {
  MakeDir("sub");
  // The seconds are even so the two-second step keeps them exactly and the stamp can equal
  // Stamp(2021, 1, 2, 3, 4, 6).
  File("sub/plain", 2021, 1, 2, 3, 4, 6);
  TSearchRec record;
  ASSERT_EQ(FindFirstEntry(Path("sub/plain"), 0, record), 0);
  EXPECT_EQ(record.EntryName, "plain");
  EXPECT_EQ(record.Attributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(record.SizeLow, 4u);
  EXPECT_EQ(record.Stamp, Stamp(2021, 1, 2, 3, 4, 6));
  EXPECT_NE(record.SearchHandle, INVALID_HANDLE_VALUE);
  EndSearch(record);
  EXPECT_EQ(record.SearchHandle, INVALID_HANDLE_VALUE);
  EndSearch(record);  // does nothing
  EXPECT_EQ(record.SearchHandle, INVALID_HANDLE_VALUE);
}

// Hidden entries and directories are taken only when the filter lists them.
TEST_F(FilesTest, FilterPassesOverWhatItDoesNotList) {
  MakeDir("sub");
  File("sub/.hidden", 2020);
  TSearchRec record;
  // Each of these three searches fails and leaves SearchHandle invalid, which is why the EndSearch
  // after them must change nothing.
  EXPECT_NE(FindFirstEntry(Path("sub/.hidden"), FILE_ATTRIBUTE_DIRECTORY, record), 0);
  EXPECT_EQ(record.SearchHandle, INVALID_HANDLE_VALUE);
  EXPECT_NE(FindFirstEntry(Path("sub"), 0, record), 0);
  EXPECT_EQ(record.SearchHandle, INVALID_HANDLE_VALUE);
  EXPECT_NE(FindFirstEntry(Path("missing"), FILE_ATTRIBUTE_DIRECTORY, record), 0);
  EXPECT_EQ(record.SearchHandle, INVALID_HANDLE_VALUE);
  EndSearch(record);  // after a failure: does nothing
  EXPECT_EQ(record.SearchHandle, INVALID_HANDLE_VALUE);
  ASSERT_EQ(FindFirstEntry(Path("sub/.hidden"), FILE_ATTRIBUTE_HIDDEN, record), 0);
  EXPECT_EQ(record.EntryName, ".hidden");
  EndSearch(record);
  ASSERT_EQ(FindFirstEntry(Path("sub"), FILE_ATTRIBUTE_DIRECTORY, record), 0);
  EXPECT_EQ(record.EntryName, "sub");
  EXPECT_EQ(record.SkipMask, 0x0Eu);
  EndSearch(record);
}

TEST_F(FilesTest, SearchOfAFileOutsideTheStampYearsStillSucceeds) {
  // 1970 lies before the years a stamp holds, so the record gets kEarliestStamp while the search
  // still reports success.
  File("old", 1970, 1, 2);
  TSearchRec record;
  ASSERT_EQ(FindFirstEntry(Path("old"), 0, record), 0);
  EXPECT_EQ(record.EntryName, "old");
  EXPECT_EQ(record.Stamp, kEarliestStamp);
  EndSearch(record);
}

// --- the double-byte facts at start ------------------------------------------

// The code page puts back the program-wide facts that InitLeadByteSet writes.
class LeadByteSetTest : public ::testing::Test {
 protected:
  test::ScopedCodePage env_;
};

TEST_F(LeadByteSetTest, TakesTheRangesOfTheLocaleCodeSet) {
  env_.Set("LC_ALL", nullptr).Set("LC_CTYPE", nullptr).Set("LANG", "ja_JP.SJIS");
  InitLeadByteSet();
  EXPECT_TRUE(DoubleByteSystem);
  // Shift-JIS lead bytes are 0x81–0x9F, 31 values, and 0xE0–0xFC, 29 values, so 60 bits are set;
  // the ends are in and their neighbours out.
  EXPECT_EQ(LeadByteSet.count(), (0x9Fu - 0x81 + 1) + (0xFCu - 0xE0 + 1));
  EXPECT_TRUE(LeadByteSet.test(0x81) && LeadByteSet.test(0x9F) && LeadByteSet.test(0xE0) &&
              LeadByteSet.test(0xFC));
  EXPECT_FALSE(LeadByteSet.test(0x80) || LeadByteSet.test(0xA0) || LeadByteSet.test(0xFD));

  env_.Set("LANG", "zh_CN.GBK");
  InitLeadByteSet();
  EXPECT_EQ(LeadByteSet.count(), 0xFEu - 0x81 + 1);

  env_.Set("LANG", "en_US.UTF-8");
  InitLeadByteSet();
  EXPECT_FALSE(DoubleByteSystem);
  // An empty set after the GBK run shows InitLeadByteSet clears earlier bits rather than only
  // adding to them.
  EXPECT_TRUE(LeadByteSet.none());
}

// The start steps settle the facts: a program started under a Shift-JIS
// locale that is not installed splits by the double-byte rule.
TEST(LeadByteStartTest, StartStepsReadTheLocaleOfTheProcess) {
  std::vector<std::string> argv = {test::TestProgramPath("print_lead_bytes")};
  test::RunOptions sjis;
  sjis.env = {"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.SJIS"};
  test::RunResult run = test::Run(argv, sjis);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, test::Lines({"dbcs=1 lead=81-9F,E0-FC", "file=[95 5C]"}));

  test::RunOptions utf8;
  utf8.env = {"LC_ALL=en_US.UTF-8"};
  run = test::Run(argv, utf8);
  EXPECT_EQ(run.exitCode, 0);
  // Under UTF-8 the same program reports no lead bytes and an empty second field, so both lines
  // follow the locale the child started with.
  EXPECT_EQ(run.out, test::Lines({"dbcs=0 lead=", "file=[]"}));
}

}  // namespace
