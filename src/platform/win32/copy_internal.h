// The parts of the Windows copy: its temporary files, their security, and
// the console's interrupts.
#pragma once

#include <string>

#include "platform/platform.h"

namespace win32 {

// --- Temporary files (copy_temporary.cc)

// The name of this run's temporary file: "~", the process id in seven
// base-32 digits, ".tdl": twelve characters, a valid short name, so that it
// fits wherever the destination did and tells which run made it.
std::wstring TemporaryName(DWORD process);

// Removes from `directory` (ending in a separator) the temporary files of
// runs that no longer exist. A file that any process holds open stays, and
// so does one whose run may still be alive.
void RemoveStaleTemporaries(const std::wstring& directory);

// Deletes a temporary file this run made, whatever its attributes.
void RemoveTemporary(const std::wstring& path);

// --- Security (copy_security.cc)

// A security descriptor in self-relative form; empty when none is known.
using Security = std::string;

// Whether the volume that holds the file keeps access lists at all.
bool VolumeKeepsSecurity(HANDLE file);

// The owner, group and access list of the file open as `file`.
bool ReadSecurity(HANDLE file, Security& security);

// Gives the file at `path` the owner, group and access list of `security`.
// Where the owner cannot be set (only a privileged user may give a file to
// another), succeeds only if the file already has that owner.
bool WriteSecurity(const std::wstring& path, const Security& security);

// The access list of the file at `path` alone.
bool ReadAccessList(const std::wstring& path, Security& security);
bool WriteAccessList(const std::wstring& path, const Security& security);

// An access list that lets the file's owner alone in, taking nothing from
// the directory.
bool PrivateSecurity(Security& security);

// --- Interrupts (copy_interrupt.cc)

// Ctrl+C, Ctrl+Break and the console's close, logoff and shutdown events
// end the run with `EndInterrupted`, as Windows ends an interrupted console
// program; Wine's own handling would end it with exit code 0. Installed
// before main.
void InstallInterruptHandler();

// While one lives, such an event does not end the process at once: it sets
// the flag that the copy asks (`Interrupted`, and `CancelFlag` for
// CopyFileExW), and the handler waits while the copy removes what it made
// and ends the run with `EndInterrupted`. When it ends, an interrupt that
// came meanwhile ends the run.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

bool Interrupted();
BOOL* CancelFlag();

// Ends the process as an interrupted console program ends:
// STATUS_CONTROL_C_EXIT.
[[noreturn]] void EndInterrupted();

}  // namespace win32
