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
  if (DurableCopyFileA(SourcePath.c_str(), DestinationPath.c_str(), 0) != 0) {
    WriteLine("Copied " + Quoted(SourcePath) + ": updated " + Quoted(DestinationPath) + ".");
    EndProgram(ExitCopied);
  }
  WriteLine("Source file is newer, but cannot write destination " + Quoted(DestinationPath) +
            " !");
  EndProgram(ExitCannotWrite);
}
