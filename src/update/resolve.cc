#include "update/resolve.h"

#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/lifecycle.h"
#include "runtime/paths.h"
#include "update/exit_codes.h"

std::string SourcePath;
std::string DestinationPath;

namespace {

constexpr std::uint32_t kDirectoryFilter = FILE_ATTRIBUTE_DIRECTORY;

// A final 92 that is the second byte of a double-byte character is part of
// a name, and the file name still needs its own backslash.
bool EndsInBackslash(const std::string& path) {
  if (path.empty() || path.back() != '\\') return false;
  return ByteKindAt(path, static_cast<std::int32_t>(path.size())) != TByteKind::Trail;
}

}  // namespace

bool IsDirectoryPath(const std::string& path) {
  if (path == "\\" || path == "." || path == "..") return true;
  // A drive root such as "C:\", taken on trust without a look at the disk.
  if (path.size() == 3 && path[1] == ':') return true;
  TSearchRec record;
  if (FindFirstEntry(path + "\\*", kDirectoryFilter, record) != 0) return false;
  EndSearch(record);
  return true;
}

void ResolveDestination() {
  if (IsDirectoryPath(DestinationPath)) {
    if (!EndsInBackslash(DestinationPath)) DestinationPath += '\\';
    DestinationPath += FileNamePart(SourcePath);
    return;
  }
  if (IsDirectoryPath(DirectoryPart(DestinationPath))) return;
  WriteLine("Destination \"" + DestinationPath + "\" directory does not exist, no update!");
  EndProgram(ExitNoTargetDir);
}
