// The one reader of paths that the search and the copy share: the bytes the
// user gave, split at the last slash and nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/path.h"

namespace {

struct ReadCase {
  std::string given, directory, name;
  bool endsInSeparator = false;
  bool isRoot = false;
};

TEST(PosixPathTest, SplitsAtTheLastSlashAndKeepsEveryOtherByte) {
  const ReadCase cases[] = {
      {"/data/a.txt", "/data", "a.txt"},
      {"a.txt", ".", "a.txt"},
      {"/a.txt", "/", "a.txt"},
      {"dir/sub/", "dir/sub", "", true},
      {"/", "/", "", true, true},
      {"//", "/", "", true, true},
      {"dir//a", "dir/", "a"},
      // No drives, no other separator, no pattern.
      {"C:", ".", "C:"},
      {"C:\\data\\a.txt", ".", "C:\\data\\a.txt"},
      {"X:/sub", "X:", "sub"},
      {"logs/run-12:30.txt", "logs", "run-12:30.txt"},
      {"d*r/x?", "d*r", "x?"},
      {"He said \"hi\".txt", ".", "He said \"hi\".txt"},
      {"", ".", ""},
  };
  for (const ReadCase& c : cases) {
    winpath::PosixPath read = winpath::Read(c.given);
    EXPECT_EQ(read.full, c.given);
    EXPECT_EQ(read.directory, c.directory) << c.given;
    EXPECT_EQ(read.name, c.name) << c.given;
    EXPECT_EQ(read.endsInSeparator, c.endsInSeparator) << c.given;
    EXPECT_EQ(read.isRoot, c.isRoot) << c.given;
  }
}

}  // namespace
