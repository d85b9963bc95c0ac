// How the platform calls read a path that the program hands them: as the
// kernel reads it. The search and the copy both read through here, so that
// a path names the same entry to both.
#pragma once

#include <string>
#include <string_view>

namespace winpath {

// A path split at its last slash, the only separator. Every other byte (a
// backslash, a colon, '*', '?', a double quote) belongs to a name; there are
// no drive letters.
struct PosixPath {
  // The path as given, byte for byte.
  std::string full;
  // The directory that holds `name`: "." when the path has no slash, "/"
  // when its only slash leads.
  std::string directory;
  // The bytes after the last slash; empty when the path ends in one or is
  // empty, since such a path names no entry inside a directory.
  std::string name;
  bool endsInSeparator = false;
  bool isRoot = false;  // slashes alone
};

PosixPath Read(std::string_view path);

}  // namespace winpath
