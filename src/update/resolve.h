// Destination resolution: a directory destination receives the source's
// file name; a new file must lie in an existing directory.
#pragma once

#include <string>

// True for "\", ".", "..", any three-byte path with a colon second, and a
// path whose probe "path\*" finds an entry that is not hidden.
bool IsDirectoryPath(const std::string& path);

// Lengthens DestinationPath for a directory, leaves it for a new file in an
// existing directory, or ends the run with exit 2.
void ResolveDestination();
