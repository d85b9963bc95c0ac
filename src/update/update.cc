#include "update/update.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/lifecycle.h"
#include "update/exit_codes.h"
#include "update/resolve.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The source's stamp that the decision compared, for the decision again.
TFileStamp decidedSourceStamp;

// The copy's last look at its destination: is the source still newer than
// what stands there now? A failure the first look would raise (no memory,
// an I/O error) cannot be raised from inside the copy; it gives the copy up.
int StillNewer(LPCSTR /*existing*/, LPCSTR newName) {
  DWORD error = 0;
  TFileStamp now = QuietFileStamp(newName, error);
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_TOO_MANY_OPEN_FILES ||
      error == ERROR_IO_DEVICE) {
    return -1;
  }
  return IsNewerStamp(decidedSourceStamp, now) ? 1 : 0;
}

// Out of the way of a run that finds nothing to do, which never comes here.
[[noreturn]] __attribute__((noinline, cold)) void Copy(TFileStamp sourceStamp) {
  decidedSourceStamp = sourceStamp;
  if (DurableCopyFileA(SourcePath.c_str(), DestinationPath.c_str(), 0, StillNewer) != 0) {
    WriteLine("Copied " + Quoted(SourcePath) + ": updated " + Quoted(DestinationPath) + ".");
    EndProgram(ExitCopied);
  }
  // Another run or program put a file there that is not older.
  if (GetLastError() == kErrorNotNewer) {
    WriteLine("Source " + Quoted(SourcePath) + " is not newer than " +
              Quoted(DestinationPath) + ".");
    EndProgram(ExitNotNewer);
  }
  WriteLine("Source file is newer, but cannot write destination " + Quoted(DestinationPath) +
            " !");
  EndProgram(ExitCannotWrite);
}

}  // namespace

bool IsNewerStamp(TFileStamp source, TFileStamp destination) {
  if (source == kNoStamp) return false;
  if (destination == kNoStamp) return true;
  // From 2044 on a stamp has its top bit set; as an unsigned number it
  // still orders like the time it packs.
  return static_cast<std::uint32_t>(source) > static_cast<std::uint32_t>(destination);
}

void RunUpdate() {
  if (!FileIsPresent(SourcePath)) {
    WriteLine("Sourcefile " + Quoted(SourcePath) + " does not exist!");
    EndProgram(ExitNoSource);
  }
  if (!FileIsPresent(DestinationPath)) ResolveDestination();
  CopyIfNewer();
}

void CopyIfNewer() {
  // Asked anew: the source may have changed since it was found present.
  TFileStamp sourceStamp = FileStamp(SourcePath);
  // A destination whose time cannot be read ends the run here, untouched.
  TFileStamp destinationStamp = ReplacedFileStamp(DestinationPath);
  if (!IsNewerStamp(sourceStamp, destinationStamp)) {
    WriteLine("Source " + Quoted(SourcePath) + " is not newer than " +
              Quoted(DestinationPath) + ".");
    EndProgram(ExitNotNewer);
  }
  Copy(sourceStamp);
}
