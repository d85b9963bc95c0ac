// The program's texts on Windows: WTF-8 both ways, and standard output in
// the ANSI code page (1252 under Wine's C locale, where these run).
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace {

struct RoundTrip {
  const char* what;
  std::wstring wide;
  std::string text;
};

class TextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TextRoundTrip, KeepsEveryUnit) {
  EXPECT_EQ(win32::TextFromWide(GetParam().wide), GetParam().text);
  EXPECT_EQ(win32::WideFromText(GetParam().text), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TextRoundTrip,
    ::testing::Values(RoundTrip{"Ascii", L"a\\b.txt", "a\\b.txt"},
                      RoundTrip{"Greek", L"\x03A9.txt", "\xCE\xA9.txt"},
                      RoundTrip{"Cjk", L"\x8868", "\xE8\xA1\xA8"},
                      RoundTrip{"Pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
                      RoundTrip{"LoneHigh", L"a\xD800z", "a\xED\xA0\x80z"},
                      RoundTrip{"LoneLowFirst", L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TextFromWide, FixedBufferTellsTheLengthNeeded) {
  char buffer[4] = {};
  EXPECT_EQ(win32::TextFromWide(L"\x03A9\x03A9\x03A9", buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 4), "\xCE\xA9\xCE\xA9");
}

// Writes each piece through the converter into a pipe and reads what came out.
std::string ThroughOutput(std::initializer_list<std::string> pieces) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 1 << 16)) return "no pipe";
  for (const std::string& piece : pieces) {
    DWORD written = 0;
    EXPECT_TRUE(win32::WriteText(write, piece.data(), static_cast<DWORD>(piece.size()),
                                       &written, nullptr));
    EXPECT_EQ(written, piece.size());
  }
  CloseHandle(write);
  std::string got;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(read, buffer, sizeof buffer, &count, nullptr) && count != 0) {
    got.append(buffer, count);
  }
  CloseHandle(read);
  return got;
}

TEST(WriteText, WritesTheCodePagesOwnBytes) {
  EXPECT_EQ(ThroughOutput({"caf\xC3\xA9 \xE2\x82\xAC"}), "caf\xE9 \x80");
}

TEST(WriteText, ShowsWhatTheCodePageCannotHoldAsNoName) {
  // No best fit: Omega is not "O", and the emoji is not "??".
  EXPECT_EQ(ThroughOutput({"\xCE\xA9 \xF0\x9F\x98\x80 \xED\xA0\x80"}),
            "<U+03A9> <U+1F600> <U+D800>");
}

TEST(WriteText, JoinsACharacterCutBetweenTwoWrites) {
  EXPECT_EQ(ThroughOutput({"caf\xC3", "\xA9!", "\xF0\x9F", "\x98\x80"}), "caf\xE9!<U+1F600>");
}

TEST(WriteText, PassesBytesThatStartNoCharacter) {
  EXPECT_EQ(ThroughOutput({"\x95\x5C\xFF"}), "\x95\x5C\xFF");
}

}  // namespace
