// Standard output at the Windows backend's edge: the program's UTF-8 texts
// become the bytes of the ANSI code page that the program always wrote.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace win32 {

namespace {

// One output channel, one thread: a character cut short by the end of a
// write waits here for the rest.
char heldBack[4];
std::size_t heldCount = 0;
// Converted bytes wait here; written out before they could overflow it.
char converted[1024];
constexpr std::size_t kLongestPiece = 16;

struct Writer {
  HANDLE handle;
  LPOVERLAPPED overlapped;
  std::size_t length = 0;
  bool failed = false;

  void Put(const char* bytes, std::size_t count) {
    if (length + count > sizeof converted) Flush();
    std::memcpy(converted + length, bytes, count);
    length += count;
  }
  void Flush() {
    if (length == 0 || failed) {
      length = 0;
      return;
    }
    DWORD done = 0;
    if (!::WriteFile(handle, converted, static_cast<DWORD>(length), &done, overlapped)) {
      failed = true;
    }
    length = 0;
  }
};

void PutAsNoName(Writer& out, char32_t point) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[kLongestPiece] = "<U+";
  std::size_t length = 3;
  int shift = point > 0xFFFF ? (point > 0xFFFFF ? 20 : 16) : 12;
  for (; shift >= 0; shift -= 4) text[length++] = kDigits[(point >> shift) & 0xF];
  text[length++] = '>';
  out.Put(text, length);
}

// One character in the ANSI code page, exactly (no best fit, no default
// character), or in the form that names no file.
void PutCharacter(Writer& out, char32_t point, std::string_view utf8) {
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) {
    // Windows' UTF-8 option for the ANSI code page: the text is already it.
    if (surrogate) return PutAsNoName(out, point);
    return out.Put(utf8.data(), utf8.size());
  }
  wchar_t units[2];
  int count = 1;
  if (point >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(point);
  }
  char bytes[8];
  BOOL usedDefault = FALSE;
  const int length = surrogate ? 0
                               : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units,
                                                     count, bytes, sizeof bytes, nullptr,
                                                     &usedDefault);
  if (length <= 0 || usedDefault) return PutAsNoName(out, point);
  out.Put(bytes, static_cast<std::size_t>(length));
}

void Convert(Writer& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.Put(&text[i++], 1);
      continue;
    }
    const std::size_t start = i;
    char32_t point = 0;
    // A byte that starts no character goes out as it is, as it always did.
    if (DecodeText(text, i, point) == 1) {
      out.Put(&text[start], 1);
      continue;
    }
    PutCharacter(out, point, text.substr(start, i - start));
  }
}

}  // namespace

BOOL WINAPI WriteTextAsAnsi(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped) {
  Writer out{handle, overlapped};
  std::string_view text(static_cast<const char*>(buffer), count);
  if (heldCount != 0) {
    // The held character's first bytes and the rest of it from this write.
    char joined[8];
    std::size_t length = heldCount;
    std::memcpy(joined, heldBack, heldCount);
    std::size_t taken = 0;
    while (length < 4 && taken < text.size() &&
           (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) {
      joined[length++] = text[taken++];
    }
    heldCount = 0;
    std::string_view piece(joined, length);
    const std::size_t complete = CompleteTextPrefix(piece);
    Convert(out, piece.substr(0, complete));
    Convert(out, piece.substr(complete));
    text.remove_prefix(taken);
  }
  const std::size_t complete = CompleteTextPrefix(text);
  Convert(out, text.substr(0, complete));
  heldCount = text.size() - complete;
  std::memcpy(heldBack, text.data() + complete, heldCount);
  out.Flush();
  if (written != nullptr) *written = out.failed ? 0 : count;
  return out.failed ? FALSE : TRUE;
}

}  // namespace win32
