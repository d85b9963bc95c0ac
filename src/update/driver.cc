/*
 * Starts the runtime in console mode, then sorts the command line. Usage errors, help and version
 * requests print their text and end the run at once. Exactly two whole arguments become SourcePath
 * and DestinationPath and pass to the update run. Every path through TandrelMain ends the program
 * rather than returning.
 */
#include "update/driver.h"

#include "platform/platform.h"
#include "runtime/args.h"
#include "runtime/console.h"
#include "runtime/lifecycle.h"
#include "update/exit_codes.h"
#include "update/resolve.h"
#include "update/update.h"

namespace {

void ShowUsage() {
  WriteLine("");
  WriteLine("Usage: 'Tandrel <source> <destination>'");
  WriteLine("       'Tandrel /?' for help");
  WriteLine("");
  WriteLine("Tandrel 1.0 - written by the Tandrel developers");
}

// Ends with 99, the same code the help screen ends with.
[[noreturn]] void ArgumentError() {
  WriteLine("");
  WriteLine("Tandrel: Error, wrong number of arguments given.");
  ShowUsage();
  EndProgram(ExitUsage);
}

[[noreturn]] void ShowHelp() {
  WriteLine("");
  WriteLine("Tandrel");
  WriteLine("");
  ShowUsage();
  WriteLine("");
  WriteLine("Return (errorlevel) codes:");
  WriteLine("");
  WriteLine(" 0 - source copied to destination");
  WriteLine("");
  WriteLine(" 1 - source not copied (destination is newer");
  WriteLine(" 2 - source not copied (destinationdirectory does not exist");
  WriteLine("");
  WriteLine(" 3 - source does not exist or is not readable!");
  WriteLine(" 4 - source is newer, but destination cannot be written to!");
  WriteLine("");
  WriteLine("99 - usage error (source/destination missing)");
  EndProgram(ExitUsage);
}

// Unlike help, a version request ends with exit code 0.
[[noreturn]] void ShowVersion() {
  WriteLine("Tandrel 1.0");
  EndProgram(0);
}

}  // namespace

void TandrelMain() {
  ConsoleFlag = true;
  StartRuntime();
  const std::int32_t count = ArgCount();
  // With no arguments at all, the run goes straight to the usage error, since help needs at least
  // one argument.
  if (count == 0) ArgumentError();
  // Fetched anew for each comparison; the help switch wins at any count.
  if (ArgumentIs(1, "/?") || ArgumentIs(1, "-?")) ShowHelp();
  if constexpr (kPosixSwitches) {
    // What every Linux tool answers, and what packaging tools ask.
    if (ArgumentIs(1, "--help") || ArgumentIs(1, "-h")) ShowHelp();
    if (ArgumentIs(1, "--version")) ShowVersion();
  }
  // An argument cut at the length limit makes ArgumentsAreWhole false, so such a command line also
  // ends with 99.
  if (count != 2 || !ArgumentsAreWhole()) ArgumentError();
  SourcePath = ArgAt(1);
  DestinationPath = ArgAt(2);
  RunUpdate();
}
