#include "platform/platform.h"

// The system calls the top-level filter only when no debugger has taken the
// exception; for a language exception the program asks itself.
LONG OfferToDebugger(EXCEPTION_POINTERS*) {
  return IsDebuggerPresent() ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}
