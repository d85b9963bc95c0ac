// Command-line arguments. Where the system hands over one command line
// (Windows), it is split by the Windows rules: blanks are 0x01-0x20, double
// quotes group and vanish, there is no escape byte, and an argument holds at
// most 4096 bytes. Where it hands over the arguments one by one (Linux), each
// is taken whole, whatever its bytes and length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t kArgumentLimit = 4096;

// The next argument from `position` (empty at the end of the command line);
// `position` moves to the byte that ended it.
std::string NextArgument(const char*& position);
// As above; `cut` is set when the argument ran on beyond the limit.
std::string NextArgument(const char*& position, bool& cut);

// The Windows rules over a given command line, program name first: the
// number of arguments after the name, argument `index` (0 the name; the
// empty text past the last), and whether none ran on past the limit.
std::int32_t CountArguments(const char* commandLine);
std::string ArgumentFrom(const char* commandLine, std::int32_t index);
bool WholeArguments(const char* commandLine);

// Arguments after the program name. From a split command line each is
// non-empty; arguments the system hands over one by one are counted as given.
std::int32_t ArgCount();

// Index 0: the program's own file path. Indexes 1..ArgCount(): the
// arguments. Any other index: the empty text.
std::string ArgAt(std::int32_t index);

// Whether argument `index` is exactly `text`: ArgAt(index) == text, fetched
// anew; the arguments that the system hands over one by one are compared
// where they lie, with no copy.
bool ArgumentIs(std::int32_t index, std::string_view text);

// False when an argument cannot stand for a name as it was given: one
// longer than the split's limit, which would name the file its first bytes
// name, or an empty one, which names nothing.
bool ArgumentsAreWhole();
