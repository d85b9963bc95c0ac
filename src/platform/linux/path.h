// The Windows view of the one POSIX tree: how the platform calls read a path
// that the program hands them. The search and the copy both read through
// here, so that a path names the same entry to both.
#pragma once

#include <string>
#include <string_view>

namespace winpath {

// A Windows-form path read onto the POSIX tree. The backslash and the slash
// both separate, and a run of separators counts as one. A leading drive
// letter and colon names the one tree: "X:\rest" is "/rest", while "X:rest"
// is "rest" and a lone "X:" is the current directory, exactly as ".". Any
// other colon is a name byte. On a double-byte code page a separator byte
// that ends a double-byte character separates nothing.
struct PosixPath {
  // The whole path in POSIX form, a final separator kept so that a path
  // naming a directory still reads as one; the empty path stays empty.
  std::string full;
  // The directory that holds `name`: "." when the path names none, "/" for
  // the root.
  std::string directory;
  // The final component, possibly a pattern; empty when the path ends in a
  // separator, is a root, or is empty, since such a path names no entry.
  std::string name;
  bool endsInSeparator = false;
  bool isRoot = false;               // "\", "X:\" and the like
  bool wildcardInDirectory = false;  // '*' or '?' before the final component

  bool NameIsPattern() const { return name.find_first_of("*?") != std::string::npos; }
};

PosixPath Read(std::string_view path);

}  // namespace winpath
