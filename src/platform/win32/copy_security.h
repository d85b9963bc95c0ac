// The decision of what the Windows copy writes of a file's security, apart
// from the copy itself: Windows keeps access lists that Wine does not, so
// that the tests put a double behind the security calls of the copy's table
// (copyCalls).
#pragma once

#include <string>

#include "platform/win32/copy_internal.h"

namespace win32 {

// The parts among `parts` (owner, group, access list) that a file whose
// security is `has` must be given to have `wanted`'s: a part that `wanted`
// holds and `has` holds otherwise, or that `has` does not show at all. A
// part that `wanted` does not hold is never among them. Access lists are
// compared entry by entry, with whether they are protected from
// inheritance.
SECURITY_INFORMATION SecurityDifferences(const Security& has, const Security& wanted,
                                         SECURITY_INFORMATION parts);

// Makes a new copy's temporary at `path` private while its data is written:
// an access list for its owner alone. `created` receives the list the system
// gave it, for `WriteAccessList` to give back; it stays empty where nothing
// was changed. Where this user may not change the file's list (no
// WRITE_DAC: a share's "Change" permission, a folder whose OWNER RIGHTS entry
// withholds it), the file keeps the list its directory gave it and this
// still succeeds: privacy is then best effort. Fails on any other failure.
bool MakeTemporaryPrivate(const std::wstring& path, Security& created);

}  // namespace win32
