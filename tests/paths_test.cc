// Path splitting by the Windows rules and by the Linux rules, byte kinds and
// Substring, on a single-byte system and with the Shift-JIS lead bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/paths.h"
#include "support/double_byte.h"

namespace {

using DoubleByteFacts = test::ScopedDoubleByte;

// One row of a path-splitting table. The name becomes the test's name suffix. doubleByte chooses
// between a single-byte system and the Shift-JIS lead bytes. directory and file are the parts the
// split must give back.
struct PathSplitCase {
  const char* name;
  std::string path;
  bool doubleByte;
  std::string directory;
  std::string file;
};

// Fixture for the Windows-rule split. It shares its row type with the POSIX fixture but keeps its
// own suite names.
class PathSplitTest : public ::testing::TestWithParam<PathSplitCase> {};

// The Windows rules, whichever system runs the test.
TEST_P(PathSplitTest, GivesDirectoryAndFileName) {
  // The facts object lives through the whole test body, so both calls run on the system that the
  // row chose.
  DoubleByteFacts facts(GetParam().doubleByte);
  EXPECT_EQ(DirectoryPart(GetParam().path, kWindowsSyntax), GetParam().directory);
  EXPECT_EQ(FileNamePart(GetParam().path, kWindowsSyntax), GetParam().file);
}

// As these rows show, the separator before the name is dropped from the directory unless it is
// kept as a root. For example, "C:\dir\file.txt" gives "C:\dir", while "C:\file.txt" gives "C:\".
// A separator also stays when the byte before it is itself a separator, as in "a/\c" giving "a/\".
// A colon acts as a separator and stays in the directory, so "a:b:c" gives "a:b:". A NUL byte
// counts as a name byte.
INSTANTIATE_TEST_SUITE_P(
    SingleByte, PathSplitTest,
    ::testing::Values(
        PathSplitCase{"DriveDirFile", "C:\\dir\\file.txt", false, "C:\\dir", "file.txt"},
        PathSplitCase{"DriveRootFile", "C:\\file.txt", false, "C:\\", "file.txt"},
        PathSplitCase{"DriveRelativeFile", "C:file.txt", false, "C:", "file.txt"},
        PathSplitCase{"RootFile", "\\file.txt", false, "\\", "file.txt"},
        PathSplitCase{"BareName", "file.txt", false, "", "file.txt"},
        PathSplitCase{"TrailingSeparator", "C:\\dir\\", false, "C:\\dir", ""},
        PathSplitCase{"DriveRoot", "C:\\", false, "C:\\", ""},
        PathSplitCase{"DriveAlone", "C:", false, "C:", ""},
        PathSplitCase{"Share", "\\\\server\\share\\file.txt", false, "\\\\server\\share", "file.txt"},
        PathSplitCase{"ServerOnly", "\\\\server", false, "\\\\", "server"},
        PathSplitCase{"DoubleBackslash", "\\\\", false, "\\\\", ""},
        PathSplitCase{"DoubledInside", "dir\\\\file.txt", false, "dir\\\\", "file.txt"},
        PathSplitCase{"ColonsOnly", "a:b:c", false, "a:b:", "c"},
        PathSplitCase{"Empty", "", false, "", ""},
        // The forward slash separates like the backslash.
        PathSplitCase{"SlashDriveDirFile", "C:/dir/file.txt", false, "C:/dir", "file.txt"},
        PathSplitCase{"SlashRootFile", "/file.txt", false, "/", "file.txt"},
        PathSplitCase{"SlashDriveRootFile", "C:/file.txt", false, "C:/", "file.txt"},
        PathSplitCase{"SlashDoubledInside", "dir//file.txt", false, "dir//", "file.txt"},
        PathSplitCase{"MixedSeparators", "a/b\\c", false, "a/b", "c"},
        PathSplitCase{"BackslashAfterSlash", "a/\\c", false, "a/\\", "c"},
        PathSplitCase{"PosixPath", "/tmp/dir/file.txt", false, "/tmp/dir", "file.txt"},
        PathSplitCase{"PosixTrailingSlash", "/tmp/dir/", false, "/tmp/dir", ""},
        PathSplitCase{"SlashAlone", "/", false, "/", ""},
        PathSplitCase{"ZeroByteIsNoSeparator", std::string("a\\b\0c", 5), false, "a",
                  std::string("b\0c", 3)},
        // Without lead bytes the 5C of a double-byte character separates.
        PathSplitCase{"TrailBackslashSingleByte", "C:\\dir\\\x95\\", false, "C:\\dir\\\x95", ""},
        PathSplitCase{"TrailThenBackslashSingleByte", "\x95\\\\", false, "\x95\\\\", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With lead bytes, 0x95 starts a two-byte character, so the 0x5C after it is a trail byte and
// separates nothing. A run of 0x81 bytes pairs up from its start. With two 0x81 bytes the
// backslash after them is single and splits. With three, the third 0x81 is a lead, so the
// backslash becomes its trail.
INSTANTIATE_TEST_SUITE_P(
    DoubleByte, PathSplitTest,
    ::testing::Values(
        PathSplitCase{"TrailBackslashIsNoSeparator", "C:\\dir\\\x95\\", true, "C:\\dir", "\x95\\"},
        PathSplitCase{"TrailBackslashThenBackslash", "\x95\\\\", true, "\x95\\", ""},
        PathSplitCase{"TrailSlashSideIsNoSeparator", "C:/dir/\x95\\", true, "C:/dir", "\x95\\"},
        PathSplitCase{"EvenLeadRunEndsBeforeSeparator", "a\\\x81\x81\\b", true, "a\\\x81\x81", "b"},
        PathSplitCase{"OddLeadRunMakesTrail", "a\\\x81\x81\x81\\b", true, "a", "\x81\x81\x81\\b"},
        PathSplitCase{"PlainPathUnchanged", "C:\\dir\\file.txt", true, "C:\\dir", "file.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixture for the Linux-rule split, where only the slash separates. It has its own class so that
// both fixtures can take PathSplitCase rows.
class PosixPathSplitTest : public ::testing::TestWithParam<PathSplitCase> {};

// The last Posix row turns double-byte on. 0x95 then makes the backslash a trail byte, yet the
// slash after it still splits.
TEST_P(PosixPathSplitTest, SplitsAtTheLastSlashOnly) {
  DoubleByteFacts facts(GetParam().doubleByte);
  EXPECT_EQ(DirectoryPart(GetParam().path, kPosixSyntax), GetParam().directory);
  EXPECT_EQ(FileNamePart(GetParam().path, kPosixSyntax), GetParam().file);
}

// Backslashes, colons and drive letters are bytes of a name.
INSTANTIATE_TEST_SUITE_P(
    Posix, PosixPathSplitTest,
    ::testing::Values(
        PathSplitCase{"DirFile", "/tmp/dir/file.txt", false, "/tmp/dir", "file.txt"},
        PathSplitCase{"RootFile", "/file.txt", false, "/", "file.txt"},
        PathSplitCase{"BareName", "file.txt", false, "", "file.txt"},
        PathSplitCase{"TrailingSlash", "dir/", false, "dir", ""},
        PathSplitCase{"SlashAlone", "/", false, "/", ""},
        PathSplitCase{"DoubledInside", "dir//file.txt", false, "dir//", "file.txt"},
        PathSplitCase{"ColonTime", "logs/run-12:30.txt", false, "logs", "run-12:30.txt"},
        PathSplitCase{"DriveLikeName", "X:", false, "", "X:"},
        PathSplitCase{"DriveLikeDirectory", "X:/a", false, "X:", "a"},
        PathSplitCase{"ColonsOnly", "a:b:c", false, "", "a:b:c"},
        PathSplitCase{"Backslash", "a\\b.txt", false, "", "a\\b.txt"},
        PathSplitCase{"BackslashAfterSlash", "d/\\c", false, "d", "\\c"},
        PathSplitCase{"Empty", "", false, "", ""},
        PathSplitCase{"TrailByteBeforeSlash", "\x95\\/b", true, "\x95\\", "b"}),
    [](const auto& info) { return std::string(info.param.name); });

// index is 1-based. Index 0, or an index past the end of the text, is expected to give Single.
struct KindCase {
  const char* name;
  std::string text;
  std::int32_t index;
  TByteKind kind;
};

class ByteKindTest : public ::testing::TestWithParam<KindCase> {};

// A byte is Trail when the lead-byte run ending just before it is odd in length. In "\x81\x81",
// byte 2 follows a run of one and is Trail. In "\x81\x81\x81", byte 3 follows a pair that closed
// itself and is Lead.
TEST_P(ByteKindTest, CountsLeadBytesBefore) {
  DoubleByteFacts facts(true);
  EXPECT_EQ(ByteKindAt(GetParam().text, GetParam().index), GetParam().kind);
}

// The first byte can only be Lead or Single. A NUL after a lead byte stays Single.
INSTANTIATE_TEST_SUITE_P(
    ShiftJis, ByteKindTest,
    ::testing::Values(KindCase{"PlainByte", "abc", 2, TByteKind::Single},
                      KindCase{"LeadFirst", "\x95\\", 1, TByteKind::Lead},
                      KindCase{"TrailSecond", "\x95\\", 2, TByteKind::Trail},
                      KindCase{"LeadByteAsTrail", "\x81\x81", 2, TByteKind::Trail},
                      KindCase{"ThirdLeadIsLead", "\x81\x81\x81", 3, TByteKind::Lead},
                      KindCase{"FirstByteNeverTrail", "\x5C\x81", 1, TByteKind::Single},
                      KindCase{"ZeroByteIsSingle", std::string("\x81\0", 2), 2,
                               TByteKind::Single},
                      KindCase{"EmptyText", "", 1, TByteKind::Single},
                      KindCase{"IndexZero", "\x81", 0, TByteKind::Single},
                      KindCase{"IndexPastEnd", "\x81", 2, TByteKind::Single}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the double-byte facts, every byte is Single, including those that would be lead and
// trail bytes on a Shift-JIS system.
TEST(ByteKindSingleByteTest, EverythingIsSingleOnASingleByteSystem) {
  DoubleByteFacts facts(false);
  EXPECT_EQ(ByteKindAt("\x95\\", 1), TByteKind::Single);
  EXPECT_EQ(ByteKindAt("\x95\\", 2), TByteKind::Single);
}

// start is 1-based, and count is the most bytes to take from it.
struct SubstringCase {
  const char* name;
  std::string text;
  std::int32_t start;
  std::int32_t count;
  std::string expected;
};

class SubstringTest : public ::testing::TestWithParam<SubstringCase> {};

// A start below 1 counts as 1 without using up count, so start -5 with count 2 gives "ab". A count
// that runs past the end stops at the end. The INT32_MIN and INT32_MAX rows check that the
// extremes clip the same way: start 2 with count INT32_MAX gives "bc".
TEST_P(SubstringTest, ClipsToTheText) {
  EXPECT_EQ(Substring(GetParam().text, GetParam().start, GetParam().count),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SubstringTest,
    ::testing::Values(SubstringCase{"StartZero", "abc", 0, 2, "ab"},
                      SubstringCase{"NegativeStart", "abc", -5, 2, "ab"},
                      SubstringCase{"CountPastEnd", "abc", 3, 5, "c"},
                      SubstringCase{"StartPastEnd", "abc", 4, 1, ""},
                      SubstringCase{"NegativeCount", "abc", 1, -1, ""},
                      SubstringCase{"ZeroCount", "abc", 1, 0, ""},
                      SubstringCase{"EmptyText", "", 1, 5, ""},
                      SubstringCase{"Middle", "abcde", 2, 3, "bcd"},
                      SubstringCase{"LargestCount", "abc", 2, INT32_MAX, "bc"},
                      SubstringCase{"SmallestStart", "abc", INT32_MIN, 1, "a"},
                      SubstringCase{"LargestStart", "abc", INT32_MAX, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The first argument is the set of separator bytes and the second is the text. The result is the
// 1-based index of the text's last byte from the set, or 0 when the text holds none. For example,
// "a\b:c" gives 2 for the backslash and 4 for the colon.
TEST(LastSeparatorIndexTest, UsesTheGivenSetOnly) {
  DoubleByteFacts facts(false);
  EXPECT_EQ(LastSeparatorIndex("\\", "a\\b:c"), 2);
  EXPECT_EQ(LastSeparatorIndex(":", "a\\b:c"), 4);
  EXPECT_EQ(LastSeparatorIndex(":", "abc"), 0);
  EXPECT_EQ(LastSeparatorIndex("\\", ""), 0);
}

}  // namespace
