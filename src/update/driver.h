// The command driver: the program's entry and dispatch.
#pragma once

#include <string>

// Set once from argument 1; never changed afterwards.
extern std::string SourcePath;
// Set from argument 2; destination resolution may lengthen it.
extern std::string DestinationPath;

// Runs the whole program: start, dispatch, and an exit code. Never returns.
[[noreturn]] void TandrelMain();
