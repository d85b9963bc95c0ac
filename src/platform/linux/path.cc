#include "platform/linux/path.h"

#include <bitset>

#include "platform/linux/codepage.h"

namespace winpath {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsWildcard(char c) { return c == '*' || c == '?'; }

}  // namespace

PosixPath Read(std::string_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    path.remove_prefix(2);
    if (path.empty()) return PosixPath{".", ".", "."};
  }
  PosixPath read;
  // On a double-byte code page the byte after a lead byte belongs to its
  // character, even when it is the byte of a backslash.
  const std::bitset<256>& lead = posix::AnsiLeadByteSet();
  std::string& full = read.full;
  full.reserve(path.size());
  std::string::size_type nameStart = 0;  // in `full`
  for (std::string_view::size_type i = 0; i < path.size(); ++i) {
    char c = path[i];
    read.endsInSeparator = IsSeparator(c);
    if (read.endsInSeparator) {
      if (full.empty() || full.back() != '/') full += '/';
      nameStart = full.size();
      continue;
    }
    full += c;
    if (lead.test(static_cast<unsigned char>(c)) && i + 1 < path.size()) full += path[++i];
  }
  read.name.assign(full, nameStart);
  read.isRoot = full == "/";
  // The separator before the name goes, unless it is the root itself.
  if (nameStart == 0) {
    read.directory.push_back('.');
  } else {
    read.directory.assign(full, 0, nameStart == 1 ? 1 : nameStart - 1);
  }
  for (std::string::size_type i = 0; i < nameStart; ++i) {
    if (IsWildcard(full[i])) read.wildcardInDirectory = true;
  }
  return read;
}

}  // namespace winpath
