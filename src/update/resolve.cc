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

// Whether the joined name needs no separator of its own. On Linux a final
// slash is one (no double-byte character ends in 0x2F).
bool EndsInSeparator(const std::string& path) {
  if constexpr (kWindowsPaths) return EndsInBackslash(path);
  return !path.empty() && path.back() == '/';
}

// A drive letter alone names the current directory of that drive: a name
// follows it without a backslash, which would lead to the drive's root.
bool IsLoneDrive(const std::string& path) {
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

bool IsDirectoryPath(const std::string& path) {
  if constexpr (!kWindowsPaths) {
    // The name as the system reads it, in one lookup: no pattern is
    // appended that a file named "*" could answer. No directory part is
    // the current directory.
    return IsExistingDirectory(path.empty() ? "." : path.c_str());
  }
  if (path == "\\" || path == "." || path == "..") return true;
  // A drive root such as "C:\", taken on trust without a look at the disk.
  if (path.size() == 3 && path[1] == ':') return true;
  // No second separator: a "\\?\" path does not forgive one.
  const bool ended = EndsInBackslash(path) || IsLoneDrive(path);
  TSearchRec record;
  if (FindFirstEntry(path + (ended ? "*" : "\\*"), kDirectoryFilter, record) != 0) {
    // An empty volume's root lists nothing the probe may accept, not even
    // "." and "..": the system's own word for it decides.
    return IsExistingDirectory(path.c_str());
  }
  EndSearch(record);
  return true;
}

void ResolveDestination() {
  if (IsDirectoryPath(DestinationPath)) {
    if (!EndsInSeparator(DestinationPath) && !(kWindowsPaths && IsLoneDrive(DestinationPath))) {
      DestinationPath += kPathJoiner;
    }
    DestinationPath += FileNamePart(SourcePath);
    return;
  }
  if (IsDirectoryPath(DirectoryPart(DestinationPath))) return;
  WriteLine("Destination \"" + DestinationPath + "\" directory does not exist, no update!");
  EndProgram(ExitNoTargetDir);
}
