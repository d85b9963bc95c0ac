// Start and end of the runtime: the modules' start steps in a fixed order,
// and EndProgram, which runs their end steps in reverse and ends the process.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The program's instance handle, taken at start.
extern HINSTANCE MainInstance;

// The exit code that EndProgram hands to the platform.
extern std::int32_t ExitCode;

// Takes the instance handle, installs the top-level handling and runs the
// start steps: the base runtime's, then the general library's.
void StartRuntime();

// Runs the end steps and ends the process with `code`; never returns.
[[noreturn]] void EndProgram(std::int32_t code);
