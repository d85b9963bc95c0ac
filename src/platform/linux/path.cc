#include "platform/linux/path.h"

#include <bitset>

#include "platform/linux/codepage.h"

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
  // On a double-byte code page the byte after a lead byte belongs to its
  // character, even when it is the byte of a backslash.
  const std::bitset<256> lead = posix::AnsiLeadByteSet();
  std::string out;
  out.reserve(path.size());
  for (std::string_view::size_type i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (lead.test(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
      out += c;
      out += path[++i];
    } else if (!IsSeparator(c)) {
      out += c;
    } else if (out.empty() || out.back() != '/') {
      out += '/';
    }
  }
  return out;
}

}  // namespace winpath
