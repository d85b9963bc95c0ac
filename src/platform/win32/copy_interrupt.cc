#include "platform/win32/copy_internal.h"

namespace win32 {

namespace {

// Written by the handler's thread and the copy's; each sets its own flag
// before it reads the other's, so that one of them always sees both.
volatile LONG interrupted = 0;
volatile LONG copying = 0;
BOOL cancel = FALSE;

// Runs on a thread of its own. Outside a copy it ends the run at once.
// During one, returning would let the system end the process (close,
// logoff, shutdown) or let the copy run on (Ctrl+C), so it waits: the copy's
// thread ends the process once its temporary is gone. A second interrupt
// ends it at once, for a copy that hangs (a share that stopped answering);
// the next run removes what it leaves.
BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(reinterpret_cast<volatile LONG*>(&cancel), TRUE);
      if (InterlockedExchange(&interrupted, 1) != 0) EndInterrupted();
      if (InterlockedCompareExchange(&copying, 0, 0) == 0) EndInterrupted();
      for (;;) Sleep(INFINITE);
    default:
      return FALSE;
  }
}

}  // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

InterruptScope::InterruptScope() {
  InterlockedExchange(&copying, 1);
  if (Interrupted()) EndInterrupted();
}

InterruptScope::~InterruptScope() {
  InterlockedExchange(&copying, 0);
  if (Interrupted()) EndInterrupted();
}

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

BOOL* CancelFlag() { return &cancel; }

void EndInterrupted() { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

}  // namespace win32
