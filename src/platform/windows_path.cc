/*
 * Rewrites a Windows path in POSIX form: a leading drive is dropped and both separators become
 * '/'.
 */
#include "platform/windows_path.h"

namespace winpath {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ToPosix(std::string_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    path.remove_prefix(2);
    if (path.empty()) return ".";
  }
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (!IsSeparator(c)) {
      out += c;
    } else if (out.empty() || out.back() != '/') {
      out += '/';
    }
  }
  return out;
}

}  // namespace winpath
