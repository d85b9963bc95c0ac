// Standard output at the Windows backend's edge. To a console the program's
// UTF-8 texts go out as UTF-16, which shows every character as it is; to a
// file or a pipe they become the bytes of the ANSI code page that the
// program always wrote.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace win32 {

namespace {

// One output channel, one thread: a character cut short by the end of a
// write waits here for the rest.
char heldBack[4];
std::size_t heldCount = 0;
// Converted text waits here; written out before it could overflow.
char converted[1024];
wchar_t convertedWide[512];
constexpr std::size_t kLongestPiece = 16;

struct Writer {
  HANDLE handle;
  LPOVERLAPPED overlapped;
  bool console;
  std::size_t length = 0;
  bool failed = false;

  void Put(const char* bytes, std::size_t count) {
    if (length + count > sizeof converted) Flush();
    std::memcpy(converted + length, bytes, count);
    length += count;
  }
  void PutWide(const wchar_t* units, std::size_t count) {
    if (length + count > std::size(convertedWide)) Flush();
    std::memcpy(convertedWide + length, units, count * sizeof(wchar_t));
    length += count;
  }
  void Flush() {
    if (length == 0 || failed) {
      length = 0;
      return;
    }
    failed = console ? !FlushWide() : !FlushBytes();
    length = 0;
  }
  bool FlushBytes() {
    DWORD done = 0;
    return ::WriteFile(handle, converted, static_cast<DWORD>(length), &done, overlapped) != 0;
  }
  bool FlushWide() {
    for (std::size_t at = 0; at < length;) {
      DWORD done = 0;
      if (!::WriteConsoleW(handle, convertedWide + at, static_cast<DWORD>(length - at), &done,
                           nullptr) ||
          done == 0) {
        return false;
      }
      at += done;
    }
    return true;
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

std::size_t UnitsOf(char32_t point, wchar_t units[2]) {
  if (point < 0x10000) {
    units[0] = static_cast<wchar_t>(point);
    return 1;
  }
  units[0] = static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
  return 2;
}

// One character in the ANSI code page, exactly (no best fit, no default
// character), or in the form that names no file.
void PutCharacter(Writer& out, char32_t point, std::string_view utf8) {
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  wchar_t units[2];
  const std::size_t count = UnitsOf(point, units);
  if (out.console) {
    // A surrogate alone is a unit of a name as Windows holds it: the
    // console gets that unit.
    return out.PutWide(units, count);
  }
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) {
    // Windows' UTF-8 option for the ANSI code page: the text is already it.
    if (surrogate) return PutAsNoName(out, point);
    return out.Put(utf8.data(), utf8.size());
  }
  char bytes[8];
  BOOL usedDefault = FALSE;
  const int length =
      surrogate ? 0
                : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units,
                                      static_cast<int>(count), bytes, sizeof bytes, nullptr,
                                      &usedDefault);
  if (length <= 0 || usedDefault) return PutAsNoName(out, point);
  out.Put(bytes, static_cast<std::size_t>(length));
}

// A byte that starts no character goes to a file as it is, as it always
// did; a console shows what the ANSI code page makes of it.
void PutByte(Writer& out, const char* byte) {
  if (!out.console) return out.Put(byte, 1);
  wchar_t unit = 0;
  if (MultiByteToWideChar(CP_ACP, 0, byte, 1, &unit, 1) != 1) unit = 0xFFFD;
  out.PutWide(&unit, 1);
}

void Convert(Writer& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      PutByte(out, &text[i++]);
      continue;
    }
    const std::size_t start = i;
    char32_t point = 0;
    if (DecodeText(text, i, point) == 1) {
      PutByte(out, &text[start]);
      continue;
    }
    PutCharacter(out, point, text.substr(start, i - start));
  }
}

}  // namespace

BOOL WINAPI WriteText(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written,
                      LPOVERLAPPED overlapped) {
  DWORD mode = 0;
  Writer out{handle, overlapped, GetConsoleMode(handle, &mode) != 0};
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
