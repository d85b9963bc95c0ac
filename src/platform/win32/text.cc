#include "platform/win32/text.h"

#include "platform/platform.h"

namespace win32 {

namespace {

constexpr UINT kTextCodePage = CP_ACP;

// Room the copy needs beside a path for the name of its new file: a path
// that leaves less than this under the classic limit takes the long form.
constexpr std::size_t kClassicLimit = MAX_PATH - 12;

bool StartsWith(std::wstring_view text, std::wstring_view head) {
  return text.substr(0, head.size()) == head;
}

}  // namespace

std::wstring WideFromText(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(kTextCodePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kTextCodePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string TextFromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(kTextCodePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(kTextCodePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::wstring WidePath(std::string_view path) {
  std::wstring wide = WideFromText(path);
  if (wide.size() < kClassicLimit || StartsWith(wide, L"\\\\?\\") ||
      StartsWith(wide, L"\\\\.\\")) {
    return wide;
  }
  // The long form takes the path as it stands: nothing resolves "." or
  // "..", a relative path or a forward slash in it any more, so that is done
  // here, as the classic form would have done it.
  DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return wide;
  full.resize(length);
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace win32
