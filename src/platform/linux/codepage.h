// The ANSI code page as the locale environment names it, shared by the
// code-page queries and the path reader (a double-byte character may end in
// the byte of a backslash, which then separates nothing).
#pragma once

#include <bitset>

#include "platform/platform.h"

namespace posix {

// Lead-byte ranges of the ANSI code page: up to six (first, last) pairs
// ended by a zero pair; all zero when the code page is not double-byte.
void AnsiLeadBytes(BYTE (&ranges)[MAX_LEADBYTES]);

// The same lead bytes as a set over the 256 byte values.
const std::bitset<256>& AnsiLeadByteSet();

// The code page is read from the environment by the first query and then
// holds for the life of the process, as on Windows. This reads it again, for
// a test that changes the locale environment inside its process.
void ReadAnsiCodePage();

}  // namespace posix
