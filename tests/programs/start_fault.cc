// Faults at the first instruction of the base runtime's first start step:
// this program's own ResetFloatingPoint takes the place of the platform's
// (a link seam) and reads address 0 the first time it runs, before standard
// output is set up and before the exception layer exists.
#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/lifecycle.h"

namespace {

int* volatile nowhere = nullptr;
volatile int sink = 0;
int resets = 0;

}  // namespace

// The sanitizer build would stop at the null read before the processor does.
__attribute__((no_sanitize("null"))) void ResetFloatingPoint() {
  if (resets++ == 0) sink = *nowhere;
}

int main() {
  ConsoleFlag = true;
  StartRuntime();
  WriteLine("started");
  EndProgram(0);
}
