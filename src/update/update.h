// The update run: source test, destination resolution, freshness test, copy.
#pragma once

// Works on SourcePath and DestinationPath; ends the run with 0 to 4.
[[noreturn]] void RunUpdate();
