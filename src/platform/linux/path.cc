/*
 * Splits a path at its last slash into directory and name, and notes whether it ends in a slash or
 * is only slashes.
 */
#include "platform/linux/path.h"

namespace winpath {

PosixPath Read(std::string_view path) {
  PosixPath read;
  read.full.assign(path);
  const std::string_view::size_type slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    read.directory = ".";
    read.name.assign(path);
  } else {
    // A slash at the start keeps "/" as the directory: "/x" gives "/" and "x", while "a/b" gives
    // "a" and "b".
    read.directory.assign(path.substr(0, slash == 0 ? 1 : slash));
    read.name.assign(path.substr(slash + 1));
  }
  read.endsInSeparator = !path.empty() && path.back() == '/';
  read.isRoot = !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
  return read;
}

}  // namespace winpath
