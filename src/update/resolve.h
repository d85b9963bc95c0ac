// Destination resolution: a directory destination receives the source's
// file name; a new file must lie in an existing directory.
#pragma once

#include <string>

// The two paths of the run, which the driver sets and the update run works
// on. They live here, with their lowest user, so that no part of the update
// reaches back up to the driver.
// Set once from argument 1; never changed afterwards.
extern std::string SourcePath;
// Set from argument 2; destination resolution may lengthen it.
extern std::string DestinationPath;

// True for "\", ".", "..", any three-byte path with a colon second, and a
// path whose probe "path\*" finds an entry that is not hidden.
bool IsDirectoryPath(const std::string& path);

// Lengthens DestinationPath for a directory, leaves it for a new file in an
// existing directory, or ends the run with exit 2.
void ResolveDestination();
