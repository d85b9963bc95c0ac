// The paths the Windows copy hands to the system, with the system's answers
// planted in its calls table: Wine needs no "\\?\" form and runs no 32-bit
// redirector here, so only these show that the right form is chosen.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/copy_internal.h"

namespace {

using win32::copyCalls;

// Read by the planted FullPathName, so each case sets it before its call; the trailing backslash
// lets a relative path be joined by plain concatenation.
std::wstring currentDirectory;

// As GetFullPathNameW resolves the paths of these cases: absolute ones stay,
// relative ones join the current directory.
DWORD WINAPI FullPathName(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  const std::wstring given = path;
  // A path that starts with two backslashes (a share, "\\?\" or "\\.\") or has a drive colon
  // second counts as absolute: "C:\out\a.txt" stays as it is, while "a.txt" becomes
  // "C:\work\a.txt".
  const bool absolute = given.rfind(L"\\\\", 0) == 0 || (given.size() > 2 && given[1] == L':');
  const std::wstring full = absolute ? given : currentDirectory + given;
  // Follows the real call's size protocol: when the buffer is too small, it returns the length the
  // caller needs, including the terminator.
  if (size <= full.size()) return static_cast<DWORD>(full.size() + 1);
  full.copy(buffer, full.size());
  buffer[full.size()] = L'\0';
  if (filePart != nullptr) *filePart = nullptr;
  // On success it returns the length without the terminator.
  return static_cast<DWORD>(full.size());
}

class CopyPathTest : public ::testing::Test {
 protected:
  // Saves the whole table so that TearDown can put the real calls back for later tests.
  void SetUp() override {
    saved_ = copyCalls;
    copyCalls.GetFullPathNameW = FullPathName;
  }
  void TearDown() override { copyCalls = saved_; }

 private:
  win32::CopyCalls saved_;
};

struct LongPathCase {
  const char* name;
  std::wstring directory;  // the current directory
  std::wstring path;
  // Characters added to the full length for a name made beside the path; the two edge cases need
  // 244 + 20 = 264 to take the long form and 244 + 10 = 254 to stay short.
  std::size_t extra;
  std::wstring expected;
};

TEST_F(CopyPathTest, LongFormChosenByTheFullLength) {
  // 259 characters, so even "a.txt" resolves to 264 and must take the long form.
  const std::wstring deep = L"C:\\" + std::wstring(255, L'd') + L"\\";
  const std::wstring wide = L"C:\\" + std::wstring(300, L'w') + L"\\";
  const std::wstring edge = L"C:\\" + std::wstring(235, L'n') + L"\\";  // 239 characters
  // Short paths come back unchanged, even relative ones; long ones come back as the full path with
  // the prefix. ".." is kept because the planted resolver joins without normalising.
  const LongPathCase cases[] = {
      {"relative, short, short directory", L"C:\\work\\", L"a.txt", 0, L"a.txt"},
      {"relative, short, long directory", deep, L"a.txt", 0, L"\\\\?\\" + deep + L"a.txt"},
      {"relative with dots, long directory", wide, L"..\\b.txt", 0,
       L"\\\\?\\" + wide + L"..\\b.txt"},
      {"absolute, short", L"C:\\", L"C:\\out\\a.txt", 0, L"C:\\out\\a.txt"},
      {"absolute, long", L"C:\\", wide + L"a.txt", 0, L"\\\\?\\" + wide + L"a.txt"},
      {"absolute, short alone, long with a temporary beside it", L"C:\\", edge + L"a.txt", 20,
       L"\\\\?\\" + edge + L"a.txt"},
      {"absolute, short even with a temporary beside it", L"C:\\", edge + L"a.txt", 10,
       edge + L"a.txt"},
      {"share, long", L"C:\\", L"\\\\server\\share\\" + std::wstring(260, L's'), 0,
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(260, L's')},
      {"already in the long form", L"C:\\", L"\\\\?\\C:\\" + std::wstring(300, L'x'), 0,
       L"\\\\?\\C:\\" + std::wstring(300, L'x')},
      {"a device path", L"C:\\", L"\\\\.\\" + std::wstring(300, L'v'), 0,
       L"\\\\.\\" + std::wstring(300, L'v')},
  };
  for (const LongPathCase& c : cases) {
    currentDirectory = c.directory;
    // Streaming the name identifies which case failed.
    EXPECT_EQ(win32::LongPathForm(c.path, c.extra), c.expected) << c.name;
  }
}

// Read by IsWow64 and set per case, so one test covers both 32-bit and 64-bit processes.
BOOL wow64 = FALSE;
BOOL WINAPI IsWow64(HANDLE, PBOOL answer) {
  *answer = wow64;
  return TRUE;
}
// Uses the same size protocol as FullPathName.
UINT WINAPI SystemDirectory(LPWSTR buffer, UINT size) {
  const std::wstring directory = L"C:\\Windows\\system32";
  if (size <= directory.size()) return static_cast<UINT>(directory.size() + 1);
  directory.copy(buffer, directory.size());
  buffer[directory.size()] = L'\0';
  return static_cast<UINT>(directory.size());
}
UINT WINAPI WindowsDirectory(LPWSTR buffer, UINT size) {
  const std::wstring directory = L"C:\\Windows";
  if (size <= directory.size()) return static_cast<UINT>(directory.size() + 1);
  directory.copy(buffer, directory.size());
  buffer[directory.size()] = L'\0';
  return static_cast<UINT>(directory.size());
}

struct RedirectCase {
  const char* name;
  BOOL wow64;
  std::wstring finalPath;
  std::wstring expected;
};

TEST_F(CopyPathTest, SystemDirectoryReachedThroughSysnativeByA32BitProcess) {
  copyCalls.IsWow64Process = IsWow64;
  copyCalls.GetSystemDirectoryW = SystemDirectory;
  copyCalls.GetWindowsDirectoryW = WindowsDirectory;
  const std::wstring deep = std::wstring(250, L'l');
  // The System32 match ignores letter case but must end at a path separator ("System32x" is left
  // alone). Short results drop the "\\?\" prefix, while long ones keep it.
  const RedirectCase cases[] = {
      {"a file in System32", TRUE, L"\\\\?\\C:\\Windows\\System32\\tdtest.txt",
       L"C:\\Windows\\Sysnative\\tdtest.txt"},
      {"another letter case, deeper", TRUE, L"\\\\?\\C:\\WINDOWS\\SYSTEM32\\drivers\\etc\\hosts",
       L"C:\\Windows\\Sysnative\\drivers\\etc\\hosts"},
      {"a long path keeps the long form", TRUE, L"\\\\?\\C:\\Windows\\System32\\" + deep,
       L"\\\\?\\C:\\Windows\\Sysnative\\" + deep},
      {"a 64-bit process needs no alias", FALSE, L"\\\\?\\C:\\Windows\\System32\\tdtest.txt",
       L"\\\\?\\C:\\Windows\\System32\\tdtest.txt"},
      {"the 32-bit directory is reached as it is", TRUE, L"\\\\?\\C:\\Windows\\SysWOW64\\a.txt",
       L"\\\\?\\C:\\Windows\\SysWOW64\\a.txt"},
      {"a name that only begins like it", TRUE, L"\\\\?\\C:\\Windows\\System32x\\a.txt",
       L"\\\\?\\C:\\Windows\\System32x\\a.txt"},
      {"another folder", TRUE, L"\\\\?\\D:\\out\\a.txt", L"\\\\?\\D:\\out\\a.txt"},
  };
  for (const RedirectCase& c : cases) {
    wow64 = c.wow64;
    EXPECT_EQ(win32::PathForThisProcess(c.finalPath), c.expected) << c.name;
  }
}

TEST(TemporaryNameTest, TellsItsOwnFormFromOthers) {
  // Even the largest arguments give the fixed length.
  const std::wstring made = win32::TemporaryName(0xFFFFFFFF, 0xFFFFFFFFFFull);
  EXPECT_EQ(made.size(), win32::kTemporaryNameLength);
  EXPECT_TRUE(win32::IsTemporaryName(made.c_str()));
  // A different second argument alone gives a different name.
  EXPECT_NE(win32::TemporaryName(7, 1), win32::TemporaryName(7, 2));
  // Each rejected name differs from the accepted form in one way: its extension, one letter, its
  // length or its first character.
  for (const wchar_t* other : {L"~0000007.tdl", L"~0000007abcdefgh.tmp", L"~0000007abcdefgw.tdl",
                               L"~0000007abcdefg.tdl", L"~0000007abcdefghi.tdl", L"x0000007abcdefgh.tdl"}) {
    EXPECT_FALSE(win32::IsTemporaryName(other)) << std::string(other, other + wcslen(other));
  }
  // Letter case does not matter when a name is recognised.
  EXPECT_TRUE(win32::IsTemporaryName(L"~0000007ABCDEFGH.TDL"));
}

}  // namespace
