// The update run: source test, destination resolution, freshness test, copy.
#pragma once

#include "runtime/files.h"

// Works on SourcePath and DestinationPath; ends the run with 0 to 4.
[[noreturn]] void RunUpdate();

// Copies the source over the destination when its stamp is newer, and ends
// the run with 0 (copied), 1 (not newer) or 4 (the copy failed).
[[noreturn]] void CopyIfNewer();

// True when a file of stamp `source` is newer than one of stamp
// `destination`. Stamps order by the time they pack, 2044 and later
// included; -1 (no stamp) lies below every stamp and is never newer.
bool IsNewerStamp(TFileStamp source, TFileStamp destination);
