// The program's texts at the edge of the Windows backend. The runtime and the
// logic work on 8-bit texts; the backend reaches files through the wide calls,
// which take every name Windows can hold, and converts at that edge only.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// The UTF-16 form of a text of the program.
std::wstring WideFromText(std::string_view text);

// The program's text for a UTF-16 text from the system.
std::string TextFromWide(std::wstring_view wide);

// The wide form of a path of the program that every wide file call accepts,
// whatever its length: a path too long for the classic limit becomes an
// absolute "\\?\" path (the current directory and "." and ".." resolved
// first, as the system would); a path that is short enough, or already in
// the "\\?\" form, is only converted.
std::wstring WidePath(std::string_view path);

}  // namespace win32
