// Console output at the level of the Windows calls (GetStdHandle,
// GetFileType, WriteFile, CloseHandle): the same cases against either
// backend. On Windows the channel also writes to a real file and a real pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_calls.h"
#include "runtime/console.h"
#include "support/text.h"

namespace {

#if defined(_WIN32)
using OverlappedPointer = LPOVERLAPPED;
#else
using OverlappedPointer = void*;
#endif

HANDLE const kFakeHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x40));

class ConsoleCallsTest : public ::testing::Test {
 protected:
  static inline std::vector<std::string> writes;
  static inline DWORD kind = FILE_TYPE_CHAR;
  static inline int closes = 0;
  // The handle the channel gets, and whether writes reach the real call.
  static inline HANDLE standardOutput = kFakeHandle;
  static inline bool passOn = false;

  static HANDLE WINAPI FakeStdHandle(DWORD which) {
    return which == STD_OUTPUT_HANDLE ? standardOutput : INVALID_HANDLE_VALUE;
  }
  static DWORD WINAPI FakeFileType(HANDLE handle) {
    return handle == kFakeHandle ? kind : saved_.GetFileType(handle);
  }
  static BOOL WINAPI RecordWrite(HANDLE handle, const void* buffer, DWORD count, DWORD* written,
                                 OverlappedPointer overlapped) {
    writes.emplace_back(static_cast<const char*>(buffer), count);
    if (passOn) return saved_.WriteFile(handle, buffer, count, written, overlapped);
    if (written != nullptr) *written = count;
    return 1;
  }
  static BOOL WINAPI CountClose(HANDLE) {
    ++closes;
    return 1;
  }

  void SetUp() override {
    saved_ = platform::calls;
    platform::calls.GetStdHandle = FakeStdHandle;
    platform::calls.GetFileType = FakeFileType;
    platform::calls.WriteFile = RecordWrite;
    platform::calls.CloseHandle = CountClose;
    Reset();
  }
  // A fresh channel and record, with the calls left as they are.
  static void Reset() {
    writes.clear();
    kind = FILE_TYPE_CHAR;
    closes = 0;
    standardOutput = kFakeHandle;
    passOn = false;
    PendingIoError = 0;
    SetUpStandardOutput();
  }
  void TearDown() override {
    platform::calls = saved_;
    PendingIoError = 0;
  }

  static void Line(const std::string& text) {
    WriteText(StandardOutput, text);
    WriteLineEnd(StandardOutput);
  }

  static inline platform::WindowsCalls saved_;
};

std::vector<std::string> Blocks(const std::string& text) {
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < text.size(); i += 128) blocks.push_back(text.substr(i, 128));
  return blocks;
}

TEST_F(ConsoleCallsTest, CharacterDeviceGetsOneWritePerLine) {
  Line("first");
  Line("second");
  EXPECT_EQ(writes, (std::vector<std::string>{"first" + test::LineEnd(), "second" + test::LineEnd()}));
  EXPECT_EQ(PendingIoError, 0);
}

// A file and a pipe both get blocks of exactly 128 bytes and the rest when
// the channel is closed.
TEST_F(ConsoleCallsTest, FileAndPipeGetBlocksOf128AndTheRestAtClose) {
  for (DWORD type : {FILE_TYPE_DISK, FILE_TYPE_PIPE}) {
    Reset();
    kind = type;
    std::string all;
    for (int i = 0; i < 9; ++i) {
      const std::string text(30 + i, static_cast<char>('a' + i));
      Line(text);
      all += text + test::LineEnd();
    }
    const std::vector<std::string> blocks = Blocks(all);
    EXPECT_EQ(writes, std::vector<std::string>(blocks.begin(), blocks.end() - 1))
        << "type " << type;
    CloseChannel(StandardOutput);
    EXPECT_EQ(writes, Blocks(all)) << "type " << type;
  }
}

// The text fails with 105 at the open; the line end then finds the channel
// closed and leaves 103.
TEST_F(ConsoleCallsTest, UnknownHandleTypeIsClosedAndFailsTheLine) {
  kind = FILE_TYPE_UNKNOWN;
  WriteText(StandardOutput, "lost");
  EXPECT_EQ(PendingIoError, kErrorNotOpenForOutput);
  WriteLineEnd(StandardOutput);
  EXPECT_TRUE(writes.empty());
  EXPECT_GE(closes, 1);  // each refused open closes the handle it got
  EXPECT_EQ(PendingIoError, kErrorNotOpen);
}

#if defined(_WIN32)
// The real standard output kinds: a file (FILE_TYPE_DISK) and an anonymous
// pipe (FILE_TYPE_PIPE), read back after the channel is closed.
TEST_F(ConsoleCallsTest, RealFileGetsTheBlocksAndTheWholeText) {
  char directory[MAX_PATH];
  char path[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
  ASSERT_NE(GetTempFileNameA(directory, "tdl", 0, path), 0u);
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  standardOutput = file;
  passOn = true;
  const std::string text(300, 'x');
  Line(text);
  CloseChannel(StandardOutput);
  const std::string all = text + test::LineEnd();
  EXPECT_EQ(writes, Blocks(all));
  EXPECT_EQ(saved_.GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
  std::string back(all.size() + 8, '\0');
  DWORD got = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &got, nullptr));
  back.resize(got);
  EXPECT_EQ(back, all);
  CloseHandle(file);
}

TEST_F(ConsoleCallsTest, RealPipeGetsTheBlocksAndTheWholeText) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
  EXPECT_EQ(saved_.GetFileType(writeEnd), static_cast<DWORD>(FILE_TYPE_PIPE));
  standardOutput = writeEnd;
  passOn = true;
  Line("one");
  Line(std::string(200, 'y'));
  CloseChannel(StandardOutput);
  const std::string all = "one" + test::LineEnd() + std::string(200, 'y') + test::LineEnd();
  EXPECT_EQ(writes, Blocks(all));
  CloseHandle(writeEnd);
  std::string back;
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) back.append(chunk, got);
  EXPECT_EQ(back, all);
  CloseHandle(readEnd);
}
#endif

}  // namespace
