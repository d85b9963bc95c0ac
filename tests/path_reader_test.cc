// The Windows view of a path that the platform calls read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/path.h"

namespace {

TEST(WindowsPathTest, MapsOntoTheOneTree) {
  struct Case {
    std::string windows, posix;
  };
  const Case cases[] = {
      {"C:\\data\\a.txt", "/data/a.txt"},
      {"z:/data/a.txt", "/data/a.txt"},
      {"C:a.txt", "a.txt"},
      {"C:", "."},
      {"C:\\", "/"},
      {"\\", "/"},
      {"dir\\\\/sub//a.txt", "dir/sub/a.txt"},
      {"dir\\", "dir/"},
      {"dir/\\a.txt", "dir/a.txt"},
      {"..\\a.txt", "../a.txt"},
      {"a:b:c", "b:c"},      // only a leading drive is one
      {"1:\\x", "1:/x"},     // a digit is no drive letter
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(winpath::ToPosix(c.windows), c.posix) << c.windows;
}

TEST(WindowsPathTest, BackslashThatEndsADoubleByteCharacterSeparatesNothing) {
  const std::string path = "dir\\\x95\\\\a.txt";  // dir, the character 95 5C, a.txt
  ::setenv("LC_ALL", "ja_JP.SJIS", 1);
  EXPECT_EQ(winpath::ToPosix(path), "dir/\x95\\/a.txt");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(winpath::ToPosix(path), "dir/\x95/a.txt");
  ::unsetenv("LC_ALL");
}

}  // namespace
