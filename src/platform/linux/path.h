// The Windows view of the one POSIX tree: how the platform calls read a path
// that the program hands them.
#pragma once

#include <string>
#include <string_view>

namespace winpath {

// The POSIX path for a Windows-form path. The backslash and the slash both
// separate, and a run of separators counts as one. A leading drive letter
// and colon names the one tree: "X:\rest" is "/rest", while "X:rest" and a
// lone "X:" are relative to the current directory ("rest", "."). Any other
// colon is a name byte. On a double-byte code page a separator byte that
// ends a double-byte character separates nothing. A final separator stays,
// so that a path naming a directory still reads as one; the empty path
// stays empty.
std::string ToPosix(std::string_view path);

}  // namespace winpath
