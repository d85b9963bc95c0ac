// Sources whose size does not tell their content, copied by the program: the
// copy holds exactly what reading the source to its end gives, never the
// size's worth of bytes; a source that is no file is refused as before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/mount.h"
#include "support/process.h"
#include "support/text.h"

namespace {

using test::ResultLine;
using test::RunTool;

struct SourceCase {
  const char* name;
  std::vector<const char*> paths;  // the first that exists serves
  bool copied;                     // else refused with exit 4
};

const SourceCase kSources[] = {
    // Size 0, content "Linux\n".
    {"ProcFileOfSizeZero", {"/proc/sys/kernel/ostype", "/proc/version"}, true},
    // Size 4096, a line of text.
    {"SysFileOfSize4096",
     {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
      "/sys/kernel/mm/transparent_hugepage/defrag"},
     true},
    {"CharacterDevice", {"/dev/zero"}, false},
};

class SpecialSourceTest : public ::testing::TestWithParam<SourceCase> {};

// Exit 0 with the bytes a plain read gives, or exit 4 with the old file.
std::string CopyAndJudge(const std::string& source, bool copied) {
  test::TempDir dir;
  const std::string dest = dir / "dest";
  const std::string old = "old destination, which no source here matches\n";
  test::WriteFileText(dest, old);
  test::SetMtime(dest, test::LocalTime(2001, 1, 1));
  std::string expected = copied ? test::ReadFileText(source) : old;
  test::RunResult run = RunTool({source, dest});
  if (run.out != ResultLine(copied ? 0 : 4, source, dest)) return "the run said: " + run.out;
  if (run.exitCode != (copied ? 0 : 4)) return "exit " + std::to_string(run.exitCode);
  std::string made = test::ReadFileText(dest);
  if (made != expected) {
    size_t same = 0;
    while (same < made.size() && same < expected.size() && made[same] == expected[same]) ++same;
    return std::to_string(made.size()) + " bytes where a read gives " +
           std::to_string(expected.size()) + ", the same up to byte " + std::to_string(same);
  }
  if (test::ListDir(dir.path()) != std::vector<std::string>{"dest"}) return "a stray file";
  return "";
}

TEST_P(SpecialSourceTest, CopyHoldsWhatReadingGives) {
  std::string source;
  for (const char* path : GetParam().paths) {
    if (::access(path, R_OK) == 0) {
      source = path;
      break;
    }
  }
  if (source.empty()) TANDREL_SKIP("none of its files on this machine");
  EXPECT_EQ(CopyAndJudge(source, GetParam().copied), "") << source;
}

INSTANTIATE_TEST_SUITE_P(Sources, SpecialSourceTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CopySourceTest, FifoIsRefusedWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(CopyAndJudge(fifo, false), "");
}

// Files whose reported size is smaller or larger than their data, and files
// that grow or shrink between two reads of one copy (support/lying_fs.py).
TEST(CopySourceTest, SizeThatLiesOnFuse) {
  test::Mount fs(test::FsKind::LyingFuse);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  for (const char* name : {"smaller", "larger", "grows", "shrinks"}) {
    EXPECT_EQ(CopyAndJudge(fs / name, true), "") << name;
  }
}

// Hole reports that lie (support/hole_lying_fs.cc): data before the offset
// asked about, a hole where the data starts, a hole over a file whose
// blocks say it has none. The copy ends, and holds what a plain read gives.
TEST(CopySourceTest, HolesThatLieOnFuse) {
  test::Mount fs(test::FsKind::HoleLyingFuse);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  for (const char* name : {"backwards", "stalls", "dense"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const std::string dest = dir / "dest";
    test::RunOptions options;
    options.timeoutSeconds = 10;
    test::RunResult run = RunTool({fs / name, dest}, options);
    EXPECT_FALSE(run.timedOut) << "the copy went round for ever";
    EXPECT_EQ(run.out, ResultLine(0, fs / name, dest));
    EXPECT_TRUE(test::Exists(dest) && test::ReadFileText(dest) == test::ReadFileText(fs / name))
        << "not what reading gives";
  }
}

}  // namespace

namespace {

// The mark of an unfinished in-place copy is the sticky bit confirmed by
// the program's own attribute, seen by the run's time check: a marked
// destination is copied over whatever its time, and a marked source, whose
// data may be half written, is not copied on (exit 3: its time cannot be
// told). A sticky bit alone is the user's, kept on both files.
enum class Sticky { None, Bit, MarkedWithout, MarkedWith };

void Give(const std::string& path, Sticky sticky) {
  ASSERT_EQ(::chmod(path.c_str(), sticky == Sticky::None ? 0644 : 01644), 0);
  if (sticky == Sticky::MarkedWithout || sticky == Sticky::MarkedWith) {
    const char* value = sticky == Sticky::MarkedWith ? "1" : "0";
    ASSERT_EQ(::setxattr(path.c_str(), "user.tandrel.unfinished", value, 1, 0), 0);
  }
}

bool HasMarkAttribute(const std::string& path) {
  return ::getxattr(path.c_str(), "user.tandrel.unfinished", nullptr, 0) >= 0;
}

struct MarkCase {
  const char* name;
  Sticky source;
  Sticky dest;
  bool sourceNewer;
  int exitCode;
  bool destSticky;  // the destination's bit after the run
};

const MarkCase kMarks[] = {
    {"StickySourceIsCopied", Sticky::Bit, Sticky::None, true, 0, false},
    {"NewerStickyDestinationStays", Sticky::None, Sticky::Bit, false, 1, true},
    {"ReplacedStickyDestinationKeepsItsBit", Sticky::None, Sticky::Bit, true, 0, true},
    {"MarkedDestinationIsCopiedOver", Sticky::None, Sticky::MarkedWithout, false, 0, false},
    {"MarkedDestinationGetsItsOwnBitBack", Sticky::None, Sticky::MarkedWith, false, 0, true},
    {"MarkedSourceIsNotCopiedOn", Sticky::MarkedWithout, Sticky::None, true, 3, false},
};

class MarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkTest, OnlyTheProgramsOwnMarkCounts) {
  const MarkCase& param = GetParam();
  test::TempDir dir;
  const std::string source = dir / "source";
  const std::string dest = dir / "dest";
  test::WriteFileText(source, "new");
  test::WriteFileText(dest, "old");
  Give(source, param.source);
  Give(dest, param.dest);
  test::SetMtime(source, test::LocalTime(param.sourceNewer ? 2022 : 2021, 6, 1, 12));
  test::SetMtime(dest, test::LocalTime(param.sourceNewer ? 2021 : 2022, 6, 1, 12));
  test::RunResult run = RunTool({source, dest});
  EXPECT_EQ(run.exitCode, param.exitCode);
  EXPECT_EQ(run.out, ResultLine(param.exitCode, source, dest));
  EXPECT_EQ(test::ReadFileText(dest), param.exitCode == 0 ? "new" : "old");
  EXPECT_EQ(test::StatOf(dest).st_mode & 07777, param.destSticky ? 01644u : 0644u);
  if (param.exitCode == 0) EXPECT_FALSE(HasMarkAttribute(dest)) << "the mark was carried";
  EXPECT_EQ((test::StatOf(source).st_mode & S_ISVTX) != 0, param.source != Sticky::None)
      << "the source's bit changed";
  // Copied, the destination reads as the source's equal.
  if (param.exitCode == 0) EXPECT_EQ(RunTool({source, dest}).exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkTest, ::testing::ValuesIn(kMarks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
