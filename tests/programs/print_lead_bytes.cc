// Prints the double-byte facts that the start steps settled, as lead-byte
// ranges (after the ANSI code page in force, on Windows), and the file-name part of a path whose last byte is a backslash
// byte that ends a Shift-JIS character.
#include <string>

#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/lifecycle.h"
#include "runtime/paths.h"
#include "../support/text.h"

namespace {

std::string Hex(unsigned byte) { return test::Hex(byte, 2); }

}  // namespace

int main() {
  ConsoleFlag = true;
  StartRuntime();
  std::string ranges;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (!LeadByteSet.test(byte) || (byte > 0 && LeadByteSet.test(byte - 1))) continue;
    unsigned last = byte;
    while (last < 255 && LeadByteSet.test(last + 1)) ++last;
    if (!ranges.empty()) ranges += ',';
    ranges += Hex(byte) + "-" + Hex(last);
  }
#if defined(_WIN32)
  // The system's ANSI code page, which the program's texts do not follow.
  WriteLine("acp=" + std::to_string(GetACP()));
#endif
  WriteLine(std::string("dbcs=") + (DoubleByteSystem ? "1" : "0") + " lead=" + ranges);
  std::string name = FileNamePart("C:\\dir\\\x95\\", kWindowsSyntax);
  std::string bytes;
  for (char byte : name) {
    if (!bytes.empty()) bytes += ' ';
    bytes += Hex(static_cast<unsigned char>(byte));
  }
  WriteLine("file=[" + bytes + "]");
  EndProgram(0);
}
