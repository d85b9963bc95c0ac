// Provokes one real failure, named by the first argument, in a started
// runtime, so that a test sees the report and the exit code a Windows user
// would. "outside-..." failures happen after the exception layer is removed;
// "windowed-..." ones are reported in a message box.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/windows_calls.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/fixed_text.h"
#include "runtime/lifecycle.h"
#include "../../fault_modes.h"
#include "../../support/image.h"
#include "../../support/text.h"

namespace {

using fault_modes::ReadNull;
using fault_modes::sink;
using test::Hex;

// More than any heap can give, in either build; volatile, so that the
// compiler cannot see the size.
volatile std::size_t hugeRequest = SIZE_MAX / 4 * 3;

// A heap with nothing left: every request from here on fails, so the report
// must do without any.
LPVOID WINAPI RefuseAllocation(HANDLE, DWORD, SIZE_T) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // "windowed-...": the report goes to a message box, as a program without
  // a console shows it.
  ConsoleFlag = mode.rfind("windowed-", 0) != 0;
  if (!ConsoleFlag) mode.erase(0, 9);
  StartRuntime();
  if (mode.rfind("outside-", 0) == 0) RemoveExceptionLayer();
  if (mode == "null-read" || mode == "outside-null-read") {
    // Where the faulting function starts, so that the test can check the
    // offset and the address that the report shows: the load base from the
    // system's list of modules, the offset from the file's symbol table.
    const std::uintptr_t base = test::image::LoadBase();
    const std::uintptr_t offset =
        test::image::SymbolOffset(test::image::ProgramBytes(), "11fault_modes8ReadNullEv");
    const bool there = offset != 0 && base + offset == reinterpret_cast<std::uintptr_t>(&ReadNull);
    WriteLine(there ? "ReadNull at " + Hex(offset) + " base " + Hex(base)
                    : std::string("ReadNull at no known offset"));
    ReadNull();
  } else if (fault_modes::Provoke(mode)) {
  } else if (mode == "out-of-memory" || mode == "outside-out-of-memory") {
    sink = new char[hugeRequest];
  } else if (mode == "heap-exhausted") {
    platform::calls.HeapAlloc = RefuseAllocation;
    sink = new char[16];
  } else {
    WriteLine("unknown mode " + mode);
    EndProgram(2);
  }
  WriteLine("no failure");
  EndProgram(0);
}
