// The one reader of Windows paths that the search and the copy share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/path.h"
#include "platform/platform.h"
#include "support/codepage.h"

namespace {

struct ReadCase {
  std::string windows, full, directory, name;
  bool endsInSeparator = false;
  bool isRoot = false;
  bool wildcardInDirectory = false;
};

TEST(WindowsPathTest, MapsOntoTheOneTree) {
  const ReadCase cases[] = {
      {"C:\\data\\a.txt", "/data/a.txt", "/data", "a.txt"},
      {"z:/data/a.txt", "/data/a.txt", "/data", "a.txt"},
      {"C:a.txt", "a.txt", ".", "a.txt"},
      // A lone drive is the current directory, exactly as "." is.
      {"C:", ".", ".", "."},
      {".", ".", ".", "."},
      {"C:\\", "/", "/", "", true, true},
      {"\\", "/", "/", "", true, true},
      {"\\\\/", "/", "/", "", true, true},
      {"\\a.txt", "/a.txt", "/", "a.txt"},
      {"dir\\\\/sub//a.txt", "dir/sub/a.txt", "dir/sub", "a.txt"},
      {"dir\\", "dir/", "dir", "", true},
      {"C:dir/sub\\", "dir/sub/", "dir/sub", "", true},
      {"dir/\\a.txt", "dir/a.txt", "dir", "a.txt"},
      {"..\\a.txt", "../a.txt", "..", "a.txt"},
      {"a:b:c", "b:c", ".", "b:c"},  // only a leading drive is one
      {"1:\\x", "1:/x", "1:", "x"},  // a digit is no drive letter
      {"d*r\\?\\a*.txt", "d*r/?/a*.txt", "d*r/?", "a*.txt", false, false, true},
      {"dir\\a*.txt", "dir/a*.txt", "dir", "a*.txt"},
      {"", "", ".", ""},
  };
  for (const ReadCase& c : cases) {
    winpath::PosixPath read = winpath::Read(c.windows);
    EXPECT_EQ(read.full, c.full) << c.windows;
    EXPECT_EQ(read.directory, c.directory) << c.windows;
    EXPECT_EQ(read.name, c.name) << c.windows;
    EXPECT_EQ(read.endsInSeparator, c.endsInSeparator) << c.windows;
    EXPECT_EQ(read.isRoot, c.isRoot) << c.windows;
    EXPECT_EQ(read.wildcardInDirectory, c.wildcardInDirectory) << c.windows;
  }
  EXPECT_TRUE(winpath::Read("dir\\a?").NameIsPattern());
  EXPECT_FALSE(winpath::Read("d?r\\a").NameIsPattern());
}

TEST(WindowsPathTest, BackslashThatEndsADoubleByteCharacterSeparatesNothing) {
  const std::string path = "dir\\\x95\\\\a.txt";  // dir, the character 95 5C, a.txt
  const std::string last = "dir\\\x95\\";          // the character ends the path
  test::ScopedCodePage codePage;
  codePage.Set("LC_ALL", "ja_JP.SJIS");
  EXPECT_EQ(winpath::Read(path).full, "dir/\x95\\/a.txt");
  EXPECT_EQ(winpath::Read(path).directory, "dir/\x95\\");
  EXPECT_EQ(winpath::Read(last).name, "\x95\\");
  EXPECT_FALSE(winpath::Read(last).endsInSeparator);
  codePage.Set("LC_ALL", "C.UTF-8");
  EXPECT_EQ(winpath::Read(path).full, "dir/\x95/a.txt");
  EXPECT_EQ(winpath::Read(last).name, "");
  EXPECT_TRUE(winpath::Read(last).endsInSeparator);
}

// Windows settles the code page when the process starts; a change of the
// environment afterwards changes neither the path reader nor the queries.
TEST(WindowsPathTest, CodePageIsReadOncePerProcess) {
  const std::string last = "dir\\\x95\\";
  test::ScopedCodePage codePage;
  codePage.Set("LC_ALL", "C.UTF-8");
  ::setenv("LC_ALL", "ja_JP.SJIS", 1);
  EXPECT_EQ(winpath::Read(last).name, "");
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.LeadByte[0], 0);
}

}  // namespace
