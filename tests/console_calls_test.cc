// Console output at the level of the Windows calls (GetStdHandle,
#include "support/text.h"
// GetFileType, WriteFile, CloseHandle): the same cases against either
#include "support/text.h"
// backend. On Windows the channel also writes to a real file and a real pipe.
#include "support/text.h"
#include <gtest/gtest.h>
#include "support/text.h"

#include "support/text.h"
#include <string>
#include "support/text.h"
#include <vector>
#include "support/text.h"

#include "support/text.h"
#include "platform/windows_calls.h"
#include "support/text.h"
#include "runtime/console.h"
#include "support/text.h"

#include "support/text.h"
namespace {
#include "support/text.h"

#include "support/text.h"
#if defined(_WIN32)
#include "support/text.h"
using OverlappedPointer = LPOVERLAPPED;
#include "support/text.h"
#else
#include "support/text.h"
using OverlappedPointer = void*;
#include "support/text.h"
#endif
#include "support/text.h"

#include "support/text.h"
HANDLE const kFakeHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x40));
#include "support/text.h"

#include "support/text.h"
class ConsoleCallsTest : public ::testing::Test {
#include "support/text.h"
 protected:
#include "support/text.h"
  static inline std::vector<std::string> writes;
#include "support/text.h"
  static inline DWORD kind = FILE_TYPE_CHAR;
#include "support/text.h"
  static inline int closes = 0;
#include "support/text.h"
  // The handle the channel gets, and whether writes reach the real call.
#include "support/text.h"
  static inline HANDLE standardOutput = kFakeHandle;
#include "support/text.h"
  static inline bool passOn = false;
#include "support/text.h"

#include "support/text.h"
  static HANDLE WINAPI FakeStdHandle(DWORD which) {
#include "support/text.h"
    return which == STD_OUTPUT_HANDLE ? standardOutput : INVALID_HANDLE_VALUE;
#include "support/text.h"
  }
#include "support/text.h"
  static DWORD WINAPI FakeFileType(HANDLE handle) {
#include "support/text.h"
    return handle == kFakeHandle ? kind : saved_.GetFileType(handle);
#include "support/text.h"
  }
#include "support/text.h"
  static BOOL WINAPI RecordWrite(HANDLE handle, const void* buffer, DWORD count, DWORD* written,
#include "support/text.h"
                                 OverlappedPointer overlapped) {
#include "support/text.h"
    writes.emplace_back(static_cast<const char*>(buffer), count);
#include "support/text.h"
    if (passOn) return saved_.WriteFile(handle, buffer, count, written, overlapped);
#include "support/text.h"
    if (written != nullptr) *written = count;
#include "support/text.h"
    return 1;
#include "support/text.h"
  }
#include "support/text.h"
  static BOOL WINAPI CountClose(HANDLE) {
#include "support/text.h"
    ++closes;
#include "support/text.h"
    return 1;
#include "support/text.h"
  }
#include "support/text.h"

#include "support/text.h"
  void SetUp() override {
#include "support/text.h"
    saved_ = platform::calls;
#include "support/text.h"
    platform::calls.GetStdHandle = FakeStdHandle;
#include "support/text.h"
    platform::calls.GetFileType = FakeFileType;
#include "support/text.h"
    platform::calls.WriteFile = RecordWrite;
#include "support/text.h"
    platform::calls.CloseHandle = CountClose;
#include "support/text.h"
    Reset();
#include "support/text.h"
  }
#include "support/text.h"
  // A fresh channel and record, with the calls left as they are.
#include "support/text.h"
  static void Reset() {
#include "support/text.h"
    writes.clear();
#include "support/text.h"
    kind = FILE_TYPE_CHAR;
#include "support/text.h"
    closes = 0;
#include "support/text.h"
    standardOutput = kFakeHandle;
#include "support/text.h"
    passOn = false;
#include "support/text.h"
    PendingIoError = 0;
#include "support/text.h"
    SetUpStandardOutput();
#include "support/text.h"
  }
#include "support/text.h"
  void TearDown() override {
#include "support/text.h"
    platform::calls = saved_;
#include "support/text.h"
    PendingIoError = 0;
#include "support/text.h"
  }
#include "support/text.h"

#include "support/text.h"
  static void Line(const std::string& text) {
#include "support/text.h"
    WriteText(StandardOutput, text);
#include "support/text.h"
    WriteLineEnd(StandardOutput);
#include "support/text.h"
  }
#include "support/text.h"

#include "support/text.h"
  static inline platform::WindowsCalls saved_;
#include "support/text.h"
};
#include "support/text.h"

#include "support/text.h"
std::vector<std::string> Blocks(const std::string& text) {
#include "support/text.h"
  std::vector<std::string> blocks;
#include "support/text.h"
  for (std::size_t i = 0; i < text.size(); i += 128) blocks.push_back(text.substr(i, 128));
#include "support/text.h"
  return blocks;
#include "support/text.h"
}
#include "support/text.h"

#include "support/text.h"
TEST_F(ConsoleCallsTest, CharacterDeviceGetsOneWritePerLine) {
#include "support/text.h"
  Line("first");
#include "support/text.h"
  Line("second");
#include "support/text.h"
  EXPECT_EQ(writes, (std::vector<std::string>{"first" + test::kLineEnd, "second" + test::kLineEnd}));
#include "support/text.h"
  EXPECT_EQ(PendingIoError, 0);
#include "support/text.h"
}
#include "support/text.h"

#include "support/text.h"
// A file and a pipe both get blocks of exactly 128 bytes and the rest when
#include "support/text.h"
// the channel is closed.
#include "support/text.h"
TEST_F(ConsoleCallsTest, FileAndPipeGetBlocksOf128AndTheRestAtClose) {
#include "support/text.h"
  for (DWORD type : {FILE_TYPE_DISK, FILE_TYPE_PIPE}) {
#include "support/text.h"
    Reset();
#include "support/text.h"
    kind = type;
#include "support/text.h"
    std::string all;
#include "support/text.h"
    for (int i = 0; i < 9; ++i) {
#include "support/text.h"
      const std::string text(30 + i, static_cast<char>('a' + i));
#include "support/text.h"
      Line(text);
#include "support/text.h"
      all += text + test::kLineEnd;
#include "support/text.h"
    }
#include "support/text.h"
    const std::vector<std::string> blocks = Blocks(all);
#include "support/text.h"
    EXPECT_EQ(writes, std::vector<std::string>(blocks.begin(), blocks.end() - 1))
#include "support/text.h"
        << "type " << type;
#include "support/text.h"
    CloseChannel(StandardOutput);
#include "support/text.h"
    EXPECT_EQ(writes, Blocks(all)) << "type " << type;
#include "support/text.h"
  }
#include "support/text.h"
}
#include "support/text.h"

#include "support/text.h"
// The text fails with 105 at the open; the line end then finds the channel
#include "support/text.h"
// closed and leaves 103.
#include "support/text.h"
TEST_F(ConsoleCallsTest, UnknownHandleTypeIsClosedAndFailsTheLine) {
#include "support/text.h"
  kind = FILE_TYPE_UNKNOWN;
#include "support/text.h"
  WriteText(StandardOutput, "lost");
#include "support/text.h"
  EXPECT_EQ(PendingIoError, kErrorNotOpenForOutput);
#include "support/text.h"
  WriteLineEnd(StandardOutput);
#include "support/text.h"
  EXPECT_TRUE(writes.empty());
#include "support/text.h"
  EXPECT_GE(closes, 1);  // each refused open closes the handle it got
#include "support/text.h"
  EXPECT_EQ(PendingIoError, kErrorNotOpen);
#include "support/text.h"
}
#include "support/text.h"

#include "support/text.h"
#if defined(_WIN32)
#include "support/text.h"
// The real standard output kinds: a file (FILE_TYPE_DISK) and an anonymous
#include "support/text.h"
// pipe (FILE_TYPE_PIPE), read back after the channel is closed.
#include "support/text.h"
TEST_F(ConsoleCallsTest, RealFileGetsTheBlocksAndTheWholeText) {
#include "support/text.h"
  char directory[MAX_PATH];
#include "support/text.h"
  char path[MAX_PATH];
#include "support/text.h"
  ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
#include "support/text.h"
  ASSERT_NE(GetTempFileNameA(directory, "tdl", 0, path), 0u);
#include "support/text.h"
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
#include "support/text.h"
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
#include "support/text.h"
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
#include "support/text.h"
  standardOutput = file;
#include "support/text.h"
  passOn = true;
#include "support/text.h"
  const std::string text(300, 'x');
#include "support/text.h"
  Line(text);
#include "support/text.h"
  CloseChannel(StandardOutput);
#include "support/text.h"
  const std::string all = text + test::kLineEnd;
#include "support/text.h"
  EXPECT_EQ(writes, Blocks(all));
#include "support/text.h"
  EXPECT_EQ(saved_.GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
#include "support/text.h"
  std::string back(all.size() + 8, '\0');
#include "support/text.h"
  DWORD got = 0;
#include "support/text.h"
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
#include "support/text.h"
  ASSERT_TRUE(ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &got, nullptr));
#include "support/text.h"
  back.resize(got);
#include "support/text.h"
  EXPECT_EQ(back, all);
#include "support/text.h"
  CloseHandle(file);
#include "support/text.h"
}
#include "support/text.h"

#include "support/text.h"
TEST_F(ConsoleCallsTest, RealPipeGetsTheBlocksAndTheWholeText) {
#include "support/text.h"
  HANDLE readEnd = nullptr;
#include "support/text.h"
  HANDLE writeEnd = nullptr;
#include "support/text.h"
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
#include "support/text.h"
  EXPECT_EQ(saved_.GetFileType(writeEnd), static_cast<DWORD>(FILE_TYPE_PIPE));
#include "support/text.h"
  standardOutput = writeEnd;
#include "support/text.h"
  passOn = true;
#include "support/text.h"
  Line("one");
#include "support/text.h"
  Line(std::string(200, 'y'));
#include "support/text.h"
  CloseChannel(StandardOutput);
#include "support/text.h"
  const std::string all = "one" + test::kLineEnd + std::string(200, 'y') + test::kLineEnd;
#include "support/text.h"
  EXPECT_EQ(writes, Blocks(all));
#include "support/text.h"
  CloseHandle(writeEnd);
#include "support/text.h"
  std::string back;
#include "support/text.h"
  char chunk[512];
#include "support/text.h"
  DWORD got = 0;
#include "support/text.h"
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) back.append(chunk, got);
#include "support/text.h"
  EXPECT_EQ(back, all);
#include "support/text.h"
  CloseHandle(readEnd);
#include "support/text.h"
}
#include "support/text.h"
#endif
#include "support/text.h"

#include "support/text.h"
}  // namespace
#include "support/text.h"
