// Fuzz target for the command-line splitting by the Windows rules. The input
// is the whole command line, which CountArguments and ArgumentFrom split as
// ArgCount and ArgAt do where the system hands over one command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/args.h"

namespace {

// The command line in a block of exactly its own size, so that any read
// past its NUL is caught by AddressSanitizer.
char* commandLine = nullptr;

// A few times the work area: long enough to cross its limit more than once.
constexpr std::size_t kLongest = 3 * kArgumentLimit;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void CheckArgument(const std::string& arg) {
  if (arg.size() > kArgumentLimit) Broken("argument longer than the work area");
  if (arg.find('\0') != std::string::npos) Broken("argument holds a NUL byte");
  if (arg.find('"') != std::string::npos) Broken("argument holds a double quote");
}

}  // namespace

LPSTR GetCommandLineA() { return commandLine; }

// The arguments one by one are not what is split here.
int ArgumentCount() { return 0; }
LPCSTR ArgumentText(int) { return nullptr; }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  static const char kSelf[] = "C:\\fuzz\\tandrel.exe";
  if (size < sizeof kSelf) return 0;
  std::memcpy(buffer, kSelf, sizeof kSelf);
  return sizeof kSelf - 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The platform's command line ends at its first NUL, so the bytes after
  // it are free: the first of them repeats the text before it that many
  // times, which makes words longer than the work area easy to reach.
  const void* nul = std::memchr(data, 0, size);
  const std::size_t text = nul != nullptr ? static_cast<const std::uint8_t*>(nul) - data : size;
  std::size_t repeat = nul != nullptr && text + 1 < size ? data[text + 1] : 1;
  if (repeat == 0 || text == 0) repeat = 1;
  if (text * repeat > kLongest) repeat = kLongest / text + 1;
  const std::size_t length = text * repeat;
  commandLine = static_cast<char*>(std::malloc(length + 1));
  for (std::size_t i = 0; i < repeat; ++i) std::memcpy(commandLine + i * text, data, text);
  commandLine[length] = '\0';

  // Every split moves forward and stays inside the text.
  std::vector<std::string> args;
  const char* position = commandLine;
  NextArgument(position);  // the program name
  for (;;) {
    const char* before = position;
    std::string arg = NextArgument(position);
    CheckArgument(arg);
    if (position < before || position > commandLine + length) Broken("position left the text");
    if (arg.empty()) break;
    args.push_back(arg);
  }

  const std::int32_t count = CountArguments(commandLine);
  if (count < 0 || static_cast<std::size_t>(count) != args.size()) Broken("count differs from the splits");
  // Fetching index k splits the k words before it; past a few dozen words a
  // sample of indexes keeps each input quick.
  std::vector<std::int32_t> indexes;
  for (std::int32_t i = 1; i <= count && i <= 64; ++i) indexes.push_back(i);
  if (count > 64) indexes.insert(indexes.end(), {count / 2, count - 1, count});
  for (std::int32_t i : indexes) {
    std::string arg = ArgumentFrom(commandLine, i);
    CheckArgument(arg);
    if (arg.empty()) Broken("an index up to the count gave the empty text");
    if (arg != args[static_cast<std::size_t>(i - 1)]) Broken("ArgumentFrom differs from the split");
  }
  if (!ArgumentFrom(commandLine, count + 1).empty()) Broken("the index after the count gave a text");
  if (!ArgumentFrom(commandLine, -1).empty()) Broken("a negative index gave a text");
  // Whole exactly when no argument reached the limit and ran on.
  bool longest = false;
  for (const std::string& arg : args) longest = longest || arg.size() == kArgumentLimit;
  if (!longest && !WholeArguments(commandLine)) Broken("an argument below the limit counted as cut");

  std::free(commandLine);
  commandLine = nullptr;
  return 0;
}
