// Command-line arguments, split from the platform's one-text command line by
// the Windows rules: blanks are 0x01-0x20, double quotes group and vanish,
// there is no escape byte, and an argument holds at most 4096 bytes.
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t kArgumentLimit = 4096;

// The next argument from `position` (empty at the end of the command line);
// `position` moves to the byte that ended it.
std::string NextArgument(const char*& position);

// Arguments after the program name; each is non-empty.
std::int32_t ArgCount();

// Index 0: the program's own file path. Indexes 1..ArgCount(): the
// arguments. Any other index: the empty text.
std::string ArgAt(std::int32_t index);
