// The ANSI code page as the locale environment names it, shared by the
// code-page queries and the path reader (a double-byte character may end in
// the byte of a backslash, which then separates nothing).
#pragma once

#include <bitset>

#include "platform/platform.h"

namespace posix {

// Lead-byte ranges of the ANSI code page read from the environment now:
// up to six (first, last) pairs ended by a zero pair; all zero when the code
// page is not double-byte.
void AnsiLeadBytes(BYTE (&ranges)[MAX_LEADBYTES]);

// The same lead bytes as a set over the 256 byte values.
std::bitset<256> AnsiLeadByteSet();

}  // namespace posix
