// Prints what the runtime makes of its own command line: the count, then
// every index from -1 to count + 1 between brackets.
#include <string>

#include "runtime/args.h"
#include "runtime/console.h"
#include "runtime/lifecycle.h"

int main() {
  ConsoleFlag = true;
  StartRuntime();
  std::int32_t count = ArgCount();
  WriteLine("count=" + std::to_string(count));
  for (std::int32_t i = -1; i <= count + 1; ++i) {
    WriteLine(std::to_string(i) + "=[" + ArgAt(i) + "]");
  }
  EndProgram(0);
}
