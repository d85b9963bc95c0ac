#include "platform/win32/copy_internal.h"

namespace win32 {

namespace {

// Written by the handler's thread, read by the copy's.
volatile LONG interrupted = 0;
BOOL cancel = FALSE;

// Runs on a thread of its own. Returning would let the system end the
// process (close, logoff, shutdown) or let the copy run on (Ctrl+C), so it
// waits: the copy's thread ends the process once its temporary is gone.
BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&interrupted, 1);
      InterlockedExchange(reinterpret_cast<volatile LONG*>(&cancel), TRUE);
      for (;;) Sleep(INFINITE);
    default:
      return FALSE;
  }
}

}  // namespace

InterruptScope::InterruptScope() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

InterruptScope::~InterruptScope() {
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
  if (Interrupted()) EndInterrupted();
}

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

BOOL* CancelFlag() { return &cancel; }

void EndInterrupted() { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

}  // namespace win32
