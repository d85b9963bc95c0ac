/*
 * Builds the expected text of the program's argument-error screen and help screen as line lists,
 * so that tests can compare a run's output with them. Both screens put their own opening lines
 * first and then the shared usage block. The help screen adds its exit-code list after that. Each
 * list becomes one string through Lines.
 */
#include "support/screens.h"

#include <vector>

#include "support/process.h"

namespace test {

namespace {

// Shared by both screens, so a change to the usage text is made in one place.
std::vector<std::string> UsageBlock() {
  return {
      "",
      "Usage: 'Tandrel <source> <destination>'",
      "       'Tandrel /?' for help",
      "",
      "Tandrel 1.0 - written by the Tandrel developers",
  };
}

}  // namespace

std::string ArgumentErrorScreen() {
  std::vector<std::string> lines = {"", "Tandrel: Error, wrong number of arguments given."};
  for (const std::string& line : UsageBlock()) lines.push_back(line);
  return Lines(lines);
}

std::string HelpScreen() {
  std::vector<std::string> lines = {"", "Tandrel", ""};
  for (const std::string& line : UsageBlock()) lines.push_back(line);
  // The exit-code list comes after the usage block, the same order the help screen uses.
  for (const char* line : {
           "",
           "Return (errorlevel) codes:",
           "",
           " 0 - source copied to destination",
           "",
           " 1 - source not copied (destination is newer",
           " 2 - source not copied (destinationdirectory does not exist",
           "",
           " 3 - source does not exist or is not readable!",
           " 4 - source is newer, but destination cannot be written to!",
           "",
           "99 - usage error (source/destination missing)",
       }) {
    lines.push_back(line);
  }
  return Lines(lines);
}

}  // namespace test
