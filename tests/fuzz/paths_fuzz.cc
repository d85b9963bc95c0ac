// Fuzz target for the path splitting and the failure report's name scan.
// The first input byte chooses a system that is not double-byte (even) or
// one with the Shift-JIS lead bytes (odd); the rest is the path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/paths.h"

namespace {

bool doubleByte = false;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The bytes after the last separator, found from the front: a lead byte
// takes the byte after it into its character, so that byte separates
// nothing.
std::string_view ModelNameAfter(std::string_view path, std::string_view separators) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (DoubleByteSystem && LeadByteSet.test(byte) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (separators.find(static_cast<char>(byte)) != std::string_view::npos) start = i + 1;
  }
  return path.substr(start);
}

}  // namespace

// The double-byte facts come from these two calls; the doubles answer for
// the system the input chose.
int GetSystemMetrics(int index) { return index == SM_DBCSENABLED && doubleByte ? 1 : 0; }

BOOL GetCPInfo(UINT, CPINFO* info) {
  *info = CPINFO{};
  info->MaxCharSize = 2;
  const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC};
  for (int i = 0; i < 4; ++i) info->LeadByte[i] = ranges[i];
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  doubleByte = (data[0] & 1) != 0;
  InitLeadByteSet();
  const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);

  for (const TPathSyntax& syntax : {kWindowsSyntax, kPosixSyntax}) {
    const std::string directory = DirectoryPart(path, syntax);
    const std::string name = FileNamePart(path, syntax);
    if (directory.size() > path.size()) Broken("directory part longer than the path");
    if (name.size() > path.size()) Broken("file-name part longer than the path");
    if (path.compare(0, directory.size(), directory) != 0) Broken("directory part is no prefix");
    if (path.compare(path.size() - name.size(), name.size(), name) != 0) {
      Broken("file-name part is no suffix");
    }
    // The two parts lie on either side of one separator and never overlap.
    if (directory.size() + name.size() > path.size()) Broken("the parts overlap");
    if (ModelNameAfter(path, std::string(syntax.Separators)) != name) {
      Broken("FileNamePart and the model differ");
    }
  }
  // The failure report reads a module path in place, with FileNameView for
  // the name in an access violation's message and with the system's
  // separators for the module's name. Both must agree with FileNamePart, and
  // with a plain model of the double-byte rule that walks the path from its
  // start.
  if (FileNameView(path) != FileNamePart(path)) Broken("FileNameView and FileNamePart differ");
  if (FileNamePart(path) != FileNamePart(path, kSystemSyntax)) {
    Broken("FileNamePart is not the system's");
  }
  if (NameAfterLastSeparator(path, kPathSeparators) != ModelNameAfter(path, kPathSeparators)) {
    Broken("the report's module name and the model differ");
  }
  return 0;
}
