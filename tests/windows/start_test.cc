// What every Windows program that links the platform has in place before
// main: no dialog box may stop a batch file, and no DLL is taken from the
// program's own folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(StartTest, ErrorDialogsAreOff) {
  const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
  EXPECT_EQ(GetErrorMode() & wanted, wanted);
}

TEST(StartTest, DllsComeFromTheSystemDirectoryOnly) {
  // tandrel_beside.dll lies beside this program, where the default search
  // order looks first.
  std::wstring beside(MAX_PATH, L'\0');
  beside.resize(GetModuleFileNameW(nullptr, beside.data(), MAX_PATH));
  beside.resize(beside.find_last_of(L'\\') + 1);
  beside += L"tandrel_beside.dll";
  const HMODULE byPath = LoadLibraryW(beside.c_str());
  ASSERT_NE(byPath, nullptr) << "the DLL beside the program is missing";
  FreeLibrary(byPath);
  const HMODULE byName = LoadLibraryW(L"tandrel_beside.dll");
  EXPECT_EQ(byName, nullptr);
  if (byName != nullptr) FreeLibrary(byName);
}

}  // namespace
