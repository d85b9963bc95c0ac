/*
 * Converts between the program's WTF-8 texts and Windows UTF-16. NextCodePoint is the one decoder,
 * and WideFromText and DecodeText step through a text with it. CompleteTextPrefix applies the same
 * lead-byte lengths to find a final character that is cut short. TextFromWide goes the other way,
 * joining surrogate pairs, and counts the bytes it needs even past its buffer.
 */
#include "platform/win32/text.h"

#include "platform/platform.h"

namespace win32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-16 units of the next character of a WTF-8 text at `i` (moved past
// it): one or two units, or a surrogate alone as WTF-8 keeps it. A byte that
// starts no well-formed character is read as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  if (byte < 0x80) {
    ++i;
    return byte;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2, point = byte & 0x1F, least = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    // Leads 0xED are not narrowed, so D800-DFFF decode here and a lone surrogate survives as WTF-8
    // keeps it.
    length = 3, point = byte & 0x0F, least = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4, point = byte & 0x07, least = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // Each failure advances one byte only, so the bytes after a bad lead are read afresh: a text
  // ending E2 82 gives two U+FFFD.
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(next)) {
      ++i;
      return kReplacement;
    }
    point = (point << 6) | (next & 0x3F);
  }
  // `least` rejects overlong forms such as E0 80 80; the upper bound rejects F4 90 and above.
  if (point < least || point > 0x10FFFF) {
    ++i;
    return kReplacement;
  }
  i += length;
  return point;
}

}  // namespace

std::size_t DecodeText(std::string_view text, std::size_t& i, char32_t& point) {
  const std::size_t start = i;
  point = NextCodePoint(text, i);
  return i - start;
}

std::size_t CompleteTextPrefix(std::string_view text) {
  // A final character that is cut short is held back whole, at most 3 bytes.
  const std::size_t size = text.size();
  // Example: a text ending F0 9F 98 meets its lead three bytes back; that lead needs 4, so the
  // size less 3 is returned. An invalid lead such as C0 is never held back.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if (IsContinuation(byte)) continue;
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back && byte >= 0xC2 && byte <= 0xF4 ? size - back : size;
  }
  return size;
}

std::wstring WideFromText(std::string_view text) {
  std::wstring wide;
  // Each byte yields at most one UTF-16 unit (four bytes make a pair), so this reserve always
  // suffices.
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t point = NextCodePoint(text, i);
    if (point >= 0x10000) {
      // Example: U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      wide += static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(point);
    }
  }
  return wide;
}

std::size_t TextFromWide(std::wstring_view wide, char* buffer, std::size_t size) {
  std::size_t length = 0;
  auto put = [&](unsigned byte) {
    // Bytes past `size` are counted but not stored, so a result above `size` tells the caller the
    // room needed.
    if (length < size) buffer[length] = static_cast<char>(byte);
    ++length;
  };
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t point = static_cast<char16_t>(wide[i]);
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A surrogate alone is written as any other code point: that is WTF-8.
    if (point < 0x80) {
      put(point);
    } else if (point < 0x800) {
      put(0xC0 | (point >> 6));
      put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      put(0xE0 | (point >> 12));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    } else {
      put(0xF0 | (point >> 18));
      put(0x80 | ((point >> 12) & 0x3F));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    }
  }
  return length;
}

std::string TextFromWide(std::wstring_view wide) {
  // A lone unit makes at most 3 bytes and a pair makes 4, so this size is never exceeded.
  std::string text(wide.size() * 3, '\0');
  text.resize(TextFromWide(wide, text.data(), text.size()));
  return text;
}

}  // namespace win32
