// The program's closed set of exit codes.
#pragma once

#include <cstdint>

enum TExitCode : std::int32_t {
  ExitCopied = 0,       // the source was newer and the copy succeeded
  ExitNotNewer = 1,     // the source is not newer; nothing copied
  ExitNoTargetDir = 2,  // the destination's directory does not exist
  ExitNoSource = 3,     // the source is not a present file
  ExitCannotWrite = 4,  // the source was newer but the copy failed
  ExitUsage = 99,       // wrong number of arguments, or a help request
};
