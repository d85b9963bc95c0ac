// What the copy writes of a file's security, through a double of advapi32's
// security calls: Wine keeps no access lists, and a refused WRITE_DAC or
// WRITE_OWNER is what a share or folder of real Windows gives. Descriptors
// are written in SDDL and converted by the system's own advapi32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/copy_security.h"
#include "platform/win32/text.h"

namespace {

using win32::Security;

// Each part is one SECURITY_INFORMATION bit; kAll, all three, is what SecurityDifferences is asked
// about in every test here, so its result is the subset of these bits that differ.
constexpr SECURITY_INFORMATION kOwner = OWNER_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION kGroup = GROUP_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION kList = DACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION kAll = kOwner | kGroup | kList;

// Converts through the system's advapi32 into a self-relative descriptor, then copies its bytes
// into a Security. On SDDL that does not parse, it records a non-fatal failure and returns an
// empty Security, so the test goes on and fails on its own checks.
Security FromSddl(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR made = nullptr;
  ULONG size = 0;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                            &size)) {
    ADD_FAILURE() << "not SDDL: " << std::string(sddl.begin(), sddl.end());
    return {};
  }
  // The bytes are copied out before LocalFree because advapi32 allocated the buffer with
  // LocalAlloc.
  Security security(static_cast<const char*>(made), size);
  LocalFree(made);
  return security;
}

// Renders only the parts in part, so FakeSet can store each part in the same "O:", "G:" or "D:"
// form FakeFile keeps. An empty string on failure.
std::wstring PartAsSddl(PSECURITY_DESCRIPTOR security, SECURITY_INFORMATION part) {
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(security, SDDL_REVISION_1, part,
                                                            &text, nullptr)) {
    return L"";
  }
  std::wstring sddl = text;
  LocalFree(text);
  return sddl;
}

// --- The decision alone.

struct DifferenceCase {
  const char* what;
  const wchar_t* has;
  const wchar_t* wanted;
  SECURITY_INFORMATION differ;
};

class Differences : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(Differences, AreThePartsToWrite) {
  const DifferenceCase& c = GetParam();
  // An empty has stands for a descriptor that could not be read: an empty Security, never
  // converted. The HasUnknown case expects all of kAll for it.
  const Security has = c.has[0] == L'\0' ? Security() : FromSddl(c.has);
  EXPECT_EQ(win32::SecurityDifferences(has, FromSddl(c.wanted), kAll), c.differ);
}

// EntryOrder shows that equal entries in another order still differ. Protection shows that the P
// flag alone counts. NotWantedIsNeverWritten has no owner or group in wanted, so those parts never
// count even though has holds other ones.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, Differences,
    ::testing::Values(
        DifferenceCase{"Same", L"O:BAG:SYD:AI(A;ID;FA;;;BA)(A;ID;FR;;;BU)",
                       L"O:BAG:SYD:AI(A;ID;FA;;;BA)(A;ID;FR;;;BU)", 0},
        DifferenceCase{"Owner", L"O:BUG:SYD:(A;;FA;;;BA)", L"O:BAG:SYD:(A;;FA;;;BA)", kOwner},
        DifferenceCase{"Group", L"O:BAG:BUD:(A;;FA;;;BA)", L"O:BAG:SYD:(A;;FA;;;BA)", kGroup},
        DifferenceCase{"Entry", L"O:BAG:SYD:(A;;FA;;;BA)(A;;FR;;;BU)",
                       L"O:BAG:SYD:(A;;FA;;;BA)(A;;FW;;;BU)", kList},
        DifferenceCase{"EntryOrder", L"O:BAG:SYD:(D;;FA;;;BU)(A;;FA;;;BU)",
                       L"O:BAG:SYD:(A;;FA;;;BU)(D;;FA;;;BU)", kList},
        DifferenceCase{"Protection", L"O:BAG:SYD:(A;;FA;;;BA)", L"O:BAG:SYD:P(A;;FA;;;BA)", kList},
        DifferenceCase{"ListAbsent", L"O:BAG:SY", L"O:BAG:SYD:(A;;FA;;;BA)", kList},
        DifferenceCase{"NotWantedIsNeverWritten", L"O:BUG:BUD:(A;;FR;;;BU)",
                       L"D:(A;;FR;;;BU)", 0},
        DifferenceCase{"HasUnknown", L"", L"O:BAG:SYD:(A;;FA;;;BA)", kAll}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Differences, ADescriptorCutShortOrPointingOutsideItselfIsReadAsUnknown) {
  const Security wanted = FromSddl(L"O:BAG:SYD:(A;;FA;;;BA)");
  Security outside = wanted;
  // Offsets 4, 8 and 16 of a self-relative descriptor's header hold the owner, group and DACL
  // offsets; 0xFFFFFFFF points far past the end of the bytes.
  for (const std::size_t field : {4, 8, 16}) outside.replace(field, 4, "\xFF\xFF\xFF\xFF", 4);
  EXPECT_EQ(win32::SecurityDifferences(outside, wanted, kAll), kAll);
  // Twelve bytes end inside the 20-byte header itself.
  EXPECT_EQ(win32::SecurityDifferences(wanted.substr(0, 12), wanted, kAll), kAll);
  // Whatever part lies last is no longer whole.
  EXPECT_NE(win32::SecurityDifferences(wanted.substr(0, wanted.size() - 2), wanted, kAll), 0u);
}

// --- Through the double: one file, its parts as SDDL, some writes refused.

struct FakeFile {
  // Each part is held as its SDDL text alone, so FakeGet can build a descriptor of any chosen
  // parts by joining them.
  std::wstring owner, group, list;  // "O:..", "G:..", "D:.."
  // A write that touches any of these bits is refused as a whole.
  SECURITY_INFORMATION refused = 0;
  // Nonzero makes every read fail with this error.
  DWORD readError = 0;
  // The parts of every SetFileSecurityW call in order, refused ones included.
  std::vector<SECURITY_INFORMATION> writes;
};
// The file the fakes work on. Plain function pointers carry no state, so the fixture points this
// at its own FakeFile for the length of a test.
FakeFile* fake = nullptr;

// Joins the asked parts in owner, group, list order; for example kOwner | kList gives "O:BA" then
// "D:…". It sets needed on every call, then fails with ERROR_INSUFFICIENT_BUFFER when size is too
// small, as the real call does when asked for the size first.
BOOL WINAPI FakeGet(LPCWSTR, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR out, DWORD size,
                    LPDWORD needed) {
  if (fake->readError != 0) {
    SetLastError(fake->readError);
    return FALSE;
  }
  std::wstring sddl;
  if (parts & kOwner) sddl += fake->owner;
  if (parts & kGroup) sddl += fake->group;
  if (parts & kList) sddl += fake->list;
  const Security security = FromSddl(sddl);
  *needed = static_cast<DWORD>(security.size());
  if (size < security.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  security.copy(static_cast<char*>(out), security.size());
  return TRUE;
}

BOOL WINAPI FakeSet(LPCWSTR, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR security) {
  // Recorded before the refusal check, so a refused attempt still shows in writes.
  fake->writes.push_back(parts);
  // A call for kGroup | kList with kGroup refused fails and leaves the list unchanged as well.
  if (parts & fake->refused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (parts & kOwner) fake->owner = PartAsSddl(security, kOwner);
  if (parts & kGroup) fake->group = PartAsSddl(security, kGroup);
  if (parts & kList) fake->list = PartAsSddl(security, kList);
  return TRUE;
}

// Swaps the two security entries of win32::copyCalls for the fakes and restores the whole saved
// table afterwards.
class SecurityWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = win32::copyCalls;
    win32::copyCalls.GetFileSecurityW = FakeGet;
    win32::copyCalls.SetFileSecurityW = FakeSet;
    fake = &file_;
  }
  void TearDown() override {
    win32::copyCalls = saved_;
    fake = nullptr;
  }
  FakeFile file_;

 private:
  win32::CopyCalls saved_ = {};
};

// A replaced file's security on the temporary: the temporary starts with
// the owner and group of this user and the list of its directory.
struct ReplaceCase {
  const char* what;
  const wchar_t* wanted;
  SECURITY_INFORMATION refused;
  // What WriteSecurity is expected to return.
  bool kept;
  std::vector<SECURITY_INFORMATION> writes;
};

class ReplacedSecurity : public SecurityWrites, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplacedSecurity, IsWrittenWhereItDiffers) {
  const ReplaceCase& c = GetParam();
  // The temporary starts with owner BA, group SY and an inherited list.
  file_.owner = L"O:BA", file_.group = L"G:SY", file_.list = L"D:AI(A;ID;FA;;;BA)";
  file_.refused = c.refused;
  EXPECT_EQ(win32::WriteSecurity(L"T:\\~tmp.tdl", FromSddl(c.wanted)), c.kept);
  EXPECT_EQ(file_.writes, c.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, ReplacedSecurity,
    ::testing::Values(
        // A share with "Change" permission: neither WRITE_DAC nor WRITE_OWNER.
        ReplaceCase{"NothingDiffers", L"O:BAG:SYD:AI(A;ID;FA;;;BA)", kOwner | kList, true, {}},
        ReplaceCase{"OnlyTheListDiffers", L"O:BAG:SYD:P(A;;FA;;;BA)", kOwner, true, {kList}},
        ReplaceCase{"ListRefused", L"O:BAG:SYD:P(A;;FA;;;BA)", kList, false, {kList}},
        ReplaceCase{"OwnerRefused", L"O:BUG:SYD:AI(A;ID;FA;;;BA)", kOwner, false, {kOwner}},
        ReplaceCase{"GroupRefusedListWritten", L"O:BAG:BUD:P(A;;FA;;;BA)", kGroup, true,
                    {kGroup | kList, kList}},
        ReplaceCase{"GroupRefusedAlone", L"O:BAG:BUD:AI(A;ID;FA;;;BA)", kGroup, true, {kGroup}}),
    [](const auto& info) { return std::string(info.param.what); });

// MakeTemporaryPrivate saves the list the directory gave into created and sets a protected list.
// WriteAccessList writes created back, so the file ends with the list it started with.
TEST_F(SecurityWrites, NewFileIsPrivateWhileWrittenThenGetsItsListBack) {
  file_.owner = L"O:BA", file_.group = L"G:SY", file_.list = L"D:AI(A;ID;FA;;;BA)(A;ID;FR;;;BU)";
  Security created;
  ASSERT_TRUE(win32::MakeTemporaryPrivate(L"T:\\~tmp.tdl", created));
  EXPECT_EQ(file_.list, L"D:P(A;;FA;;;OW)");
  ASSERT_TRUE(win32::WriteAccessList(L"T:\\~tmp.tdl", created));
  EXPECT_EQ(file_.list, L"D:AI(A;ID;FA;;;BA)(A;ID;FR;;;BU)");
  EXPECT_EQ(file_.writes, (std::vector<SECURITY_INFORMATION>{kList, kList}));
}

TEST_F(SecurityWrites, NewFileWithoutWriteDacIsCopiedWithItsDirectorysList) {
  file_.owner = L"O:BA", file_.group = L"G:SY", file_.list = L"D:AI(A;ID;FA;;;BA)";
  file_.refused = kOwner | kList;
  Security created;
  EXPECT_TRUE(win32::MakeTemporaryPrivate(L"T:\\~tmp.tdl", created));
  // With WRITE_DAC refused, nothing is saved and the directory's list stays on the file.
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(file_.list, L"D:AI(A;ID;FA;;;BA)");
}

TEST_F(SecurityWrites, NewFileWhoseListCannotBeReadForAnotherReasonFails) {
  file_.readError = ERROR_NOT_ENOUGH_MEMORY;
  Security created;
  EXPECT_FALSE(win32::MakeTemporaryPrivate(L"T:\\~tmp.tdl", created));
  // The read fails before any write is tried.
  EXPECT_TRUE(file_.writes.empty());
}

// The whole copy over a destination whose security the double gives: the
// temporary is given it where it differs, or the copy is refused and the
// destination stays as it was.
FakeFile* destination = nullptr;

BOOL WINAPI FakeGetOfHandle(HANDLE, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR out,
                            DWORD size, LPDWORD needed) {
  // The handle call reads the destination's security. fake is switched to it only for this read
  // and then switched back, so FakeSet still writes to the temporary.
  FakeFile* const temporary = fake;
  fake = destination;
  const BOOL got = FakeGet(nullptr, parts, out, size, needed);
  fake = temporary;
  return got;
}

// Reads at most 64 bytes, enough for the eight-byte texts here. It returns "(none)" when the file
// cannot be opened.
std::string Contents(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char buffer[64];
  DWORD count = 0;
  ReadFile(file, buffer, sizeof buffer, &count, nullptr);
  CloseHandle(file);
  return std::string(buffer, count);
}

// Real files in a directory of its own; only the security calls go through the fakes.
class CopySecurity : public SecurityWrites {
 protected:
  void SetUp() override {
    SecurityWrites::SetUp();
    win32::copyCalls.GetKernelObjectSecurity = FakeGetOfHandle;
    destination = &destination_;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id in the name keeps runs that happen at the same time apart.
    directory_ = std::wstring(base) + L"tandrel-security-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
    Write(L"\\src.txt", "new text");
    Write(L"\\dst.txt", "old text");
    // The temporary starts as the directory makes a new file.
    file_.owner = L"O:BA", file_.group = L"G:SY", file_.list = L"D:AI(A;ID;FA;;;BA)";
  }
  void TearDown() override {
    for (const wchar_t* name : {L"\\src.txt", L"\\dst.txt"}) DeleteFileW((directory_ + name).c_str());
    // RemoveDirectoryW fails on a directory that is not empty, so a temporary left behind by the
    // copy fails the test here.
    EXPECT_TRUE(RemoveDirectoryW(directory_.c_str())) << "something left beside the files";
    destination = nullptr;
    SecurityWrites::TearDown();
  }
  // CREATE_ALWAYS truncates any earlier file. The ASSERT only leaves this helper.
  void Write(const wchar_t* name, const std::string& text) {
    HANDLE file = CreateFileW((directory_ + name).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &count, nullptr);
    CloseHandle(file);
  }
  BOOL Copy() {
    // DurableCopyFileA takes narrow paths, so the wide ones are converted with TextFromWide.
    const std::string from = win32::TextFromWide(directory_ + L"\\src.txt");
    const std::string to = win32::TextFromWide(directory_ + L"\\dst.txt");
    return DurableCopyFileA(from.c_str(), to.c_str(), FALSE);
  }
  FakeFile destination_;
  std::wstring directory_;
};

// The destination's security equals what the temporary starts with, so nothing differs and no
// write is tried, even though owner and list writes would be refused.
TEST_F(CopySecurity, ShareWithoutWriteDacReplacesAFileWhoseSecurityIsInherited) {
  destination_.owner = L"O:BA", destination_.group = L"G:SY";
  destination_.list = L"D:AI(A;ID;FA;;;BA)";
  file_.refused = kOwner | kList;
  EXPECT_TRUE(Copy()) << GetLastError();
  EXPECT_EQ(Contents(directory_ + L"\\dst.txt"), "new text");
  EXPECT_TRUE(file_.writes.empty());
}

// The owner BU differs and writing the owner is refused, so the copy fails with
// ERROR_ACCESS_DENIED and dst.txt keeps its old text.
TEST_F(CopySecurity, AFileOfAnotherOwnerThatCannotBeKeptIsRefused) {
  destination_.owner = L"O:BU", destination_.group = L"G:SY";
  destination_.list = L"D:AI(A;ID;FA;;;BA)";
  file_.refused = kOwner;
  EXPECT_FALSE(Copy());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Contents(directory_ + L"\\dst.txt"), "old text");
}

// With no destination, the list is never read from one. The copy goes ahead, and the temporary
// keeps its directory's list.
TEST_F(CopySecurity, ANewCopyWhereWriteDacIsWithheldIsMadeWithItsDirectorysList) {
  ASSERT_TRUE(DeleteFileW((directory_ + L"\\dst.txt").c_str()));
  file_.refused = kOwner | kList;
  EXPECT_TRUE(Copy()) << GetLastError();
  EXPECT_EQ(Contents(directory_ + L"\\dst.txt"), "new text");
  EXPECT_EQ(file_.list, L"D:AI(A;ID;FA;;;BA)");
}

}  // namespace
