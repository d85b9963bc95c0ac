#include "runtime/paths.h"

#include <cstdint>

#include "platform/platform.h"

bool DoubleByteSystem = false;
std::bitset<256> LeadByteSet;

namespace {

// Windows reads a forward slash as a separator too; counting it there keeps
// a destination directory written with slashes from being misread.
bool IsSlash(char byte, const TPathSyntax& syntax) {
  return byte == '/' || (syntax.Drives && byte == '\\');
}

unsigned char ByteAt(std::string_view text, std::int32_t index) {
  return static_cast<unsigned char>(text[static_cast<std::size_t>(index) - 1]);
}

}  // namespace

void InitLeadByteSet() {
  // Starts from nothing, so that running it again settles the facts afresh.
  LeadByteSet.reset();
  DoubleByteSystem = false;
  // The facts are those of the program's texts. Where they are not in the
  // ANSI code page (UTF-8 on Windows), no byte of a character is below 0x80:
  // a separator byte always separates, whatever the system's code page.
  if (kTextCodePage != CP_ACP) return;
  DoubleByteSystem = GetSystemMetrics(SM_DBCSENABLED) != 0;
  if (!DoubleByteSystem) return;
  CPINFO info{};
  GetCPInfo(CP_ACP, &info);
  for (int pair = 0; pair < MAX_LEADBYTES; pair += 2) {
    unsigned first = info.LeadByte[pair];
    unsigned last = info.LeadByte[pair + 1];
    if (first == 0 && last == 0) break;
    for (unsigned byte = first; byte <= last; ++byte) LeadByteSet.set(byte);
  }
}

TByteKind ByteKindAt(std::string_view text, std::int32_t index) {
  if (!DoubleByteSystem) return TByteKind::Single;
  if (index < 1 || static_cast<std::size_t>(index) > text.size()) return TByteKind::Single;
  if (ByteAt(text, index) == 0) return TByteKind::Single;
  int leadsBefore = 0;
  for (std::int32_t i = index - 1; i >= 1 && LeadByteSet.test(ByteAt(text, i)); --i) {
    ++leadsBefore;
  }
  if (leadsBefore % 2 == 1) return TByteKind::Trail;
  return LeadByteSet.test(ByteAt(text, index)) ? TByteKind::Lead : TByteKind::Single;
}

std::int32_t LastSeparatorIndex(std::string_view separators, std::string_view path) {
  for (auto i = static_cast<std::int32_t>(path.size()); i > 0; --i) {
    char byte = path[static_cast<std::size_t>(i) - 1];
    if (byte == '\0' || separators.find(byte) == std::string_view::npos) continue;
    if (ByteKindAt(path, i) != TByteKind::Trail) return i;
    --i;  // the lead byte goes with its trail byte
  }
  return 0;
}

std::string_view NameAfterLastSeparator(std::string_view path, std::string_view separators) {
  return path.substr(static_cast<std::size_t>(LastSeparatorIndex(separators, path)));
}

std::string FileNamePart(const std::string& path) { return std::string(FileNameView(path)); }

std::string FileNamePart(const std::string& path, const TPathSyntax& syntax) {
  return std::string(NameAfterLastSeparator(path, syntax.Separators));
}

std::string_view FileNameView(std::string_view path) {
  return NameAfterLastSeparator(path, kSystemSyntax.Separators);
}

std::string DirectoryPart(const std::string& path) { return DirectoryPart(path, kSystemSyntax); }

std::string DirectoryPart(const std::string& path, const TPathSyntax& syntax) {
  std::int32_t i = LastSeparatorIndex(syntax.Separators, path);
  if (i > 1 && IsSlash(path[static_cast<std::size_t>(i) - 1], syntax)) {
    char before = path[static_cast<std::size_t>(i) - 2];
    bool keep = ((syntax.Drives && before == ':') || IsSlash(before, syntax)) &&
                ByteKindAt(path, i - 1) != TByteKind::Trail;
    if (!keep) --i;
  }
  return Substring(path, 1, i);
}

std::string Substring(const std::string& text, std::int32_t start, std::int32_t count) {
  if (text.empty()) return "";
  auto length = static_cast<std::int64_t>(text.size());
  std::int64_t skip = static_cast<std::int64_t>(start) - 1;
  if (skip < 0) {
    skip = 0;
  } else if (skip >= length) {
    return "";
  }
  if (count < 0) return "";
  std::int64_t take = count;
  if (take > length - skip) take = length - skip;
  return text.substr(static_cast<std::size_t>(skip), static_cast<std::size_t>(take));
}
