// The program's texts at the edge of the Windows backend. The runtime and the
// logic work on 8-bit texts, which on Windows are UTF-8, precisely WTF-8: a
// surrogate that Windows names may hold alone is kept as its own 3 bytes, so
// that every name survives the way there and back. The backend reaches files
// through the wide calls, which take every name Windows can hold, and
// converts at that edge only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace win32 {

// The UTF-16 form of a text of the program. A byte that starts no
// well-formed character becomes U+FFFD.
std::wstring WideFromText(std::string_view text);

// The program's text for a UTF-16 text from the system.
std::string TextFromWide(std::wstring_view wide);

// TextFromWide into `buffer` without heap memory: the length the text
// needs, of which at most `size` bytes are stored.
std::size_t TextFromWide(std::wstring_view wide, char* buffer, std::size_t size);

// Reads the character at `i` of a text (moving `i` past it) into `point`,
// U+FFFD for a byte that starts no well-formed character; the bytes read.
std::size_t DecodeText(std::string_view text, std::size_t& i, char32_t& point);

// The length of `text` without a final character that is cut short.
std::size_t CompleteTextPrefix(std::string_view text);

// WriteFile for the program's texts on standard output. To a console (a
// handle that GetConsoleMode accepts) the text goes out as UTF-16 through
// WriteConsoleW, so that every character shows as it is. Otherwise it goes
// out in the ANSI code page, byte for byte what that code page makes of each
// character; a character the code page cannot hold exactly (no best fit) is
// written as "<U+hhhh>", which names no file, since Windows forbids '<' and
// '>' in names. A character cut short at the end of one write is held back
// for the next. Takes no heap memory.
BOOL WINAPI WriteText(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written,
                      LPOVERLAPPED overlapped);

}  // namespace win32
