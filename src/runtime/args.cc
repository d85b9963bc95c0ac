/*
 * Splits a Windows command line with NextArgument and builds the runtime's argument calls on it.
 * kSplitCommandLine picks, at compile time, between that split and the arguments the system hands
 * over one by one. Each call walks the line afresh from its start, and nothing is kept between
 * calls.
 */
#include "runtime/args.h"

#include "platform/platform.h"

namespace {

bool IsBlank(unsigned char byte) { return byte >= 0x01 && byte <= 0x20; }

}  // namespace

std::string NextArgument(const char*& position) {
  bool cut = false;
  return NextArgument(position, cut);
}

std::string NextArgument(const char*& position, bool& cut) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
  for (;;) {
    while (IsBlank(*p)) ++p;
    // An empty quoted pair is skipped like a blank, so the split yields no empty argument and an
    // empty result marks the end.
    if (p[0] == '"' && p[1] == '"') {
      p += 2;
      continue;
    }
    break;
  }
  char work[kArgumentLimit];
  std::size_t length = 0;
  // Quotes may open and close anywhere inside an argument: x"a b"c gives xa bc.
  while (*p > 0x20 && length < kArgumentLimit) {
    if (*p == '"') {
      ++p;
      while (*p != 0 && *p != '"') {
        // A quoted stretch that reaches the limit keeps its first bytes; the
        // rest of the stretch is passed over so that its blanks split nothing.
        if (length < kArgumentLimit) {
          work[length++] = static_cast<char>(*p);
        } else {
          cut = true;
        }
        ++p;
      }
      if (*p == '"') ++p;
    } else {
      work[length++] = static_cast<char>(*p++);
    }
  }
  // A run stopped by the limit is cut only when a non-blank byte follows: exactly 4096 bytes
  // followed by a blank is whole.
  if (length == kArgumentLimit && *p > 0x20) cut = true;
  position = reinterpret_cast<const char*>(p);
  return std::string(work, length);
}

std::int32_t CountArguments(const char* commandLine) {
  const char* position = commandLine;
  NextArgument(position);  // the program name
  std::int32_t count = 0;
  while (!NextArgument(position).empty()) ++count;
  return count;
}

std::string ArgumentFrom(const char* commandLine, std::int32_t index) {
  const char* position = commandLine;
  std::string result = NextArgument(position);
  // An index past the last argument stops at the first empty result and returns it.
  while (index != 0 && !result.empty()) {
    --index;
    result = NextArgument(position);
  }
  return result;
}

bool WholeArguments(const char* commandLine) {
  const char* position = commandLine;
  bool cut = false;
  NextArgument(position, cut);  // the program name, which names no file here
  // The name's own cut is dropped; NextArgument never clears `cut`, so from here on it marks the
  // first overlong argument.
  cut = false;
  while (!NextArgument(position, cut).empty()) {
    if (cut) return false;
  }
  return true;
}

std::int32_t ArgCount() {
  if constexpr (!kSplitCommandLine) return ArgumentCount();
  return CountArguments(CommandLineText());
}

std::string ArgAt(std::int32_t index) {
  // The path comes from the module file, not from the command line's first argument.
  if (index == 0) {
    std::string path(kPathTextLimit, '\0');
    path.resize(ModuleFileText(nullptr, path.data(), kPathTextLimit));
    return path;
  }
  if constexpr (!kSplitCommandLine) {
    LPCSTR text = ArgumentText(index);
    return text != nullptr ? std::string(text) : std::string();
  }
  return ArgumentFrom(CommandLineText(), index);
}

bool ArgumentIs(std::int32_t index, std::string_view text) {
  if constexpr (!kSplitCommandLine) {
    LPCSTR argument = index != 0 ? ArgumentText(index) : nullptr;
    if (argument != nullptr) return text == argument;
  }
  return ArgAt(index) == text;
}

bool ArgumentsAreWhole() {
  if constexpr (!kSplitCommandLine) {
    for (int index = 1; index <= ArgumentCount(); ++index) {
      if (*ArgumentText(index) == '\0') return false;
    }
    return true;
  }
  return WholeArguments(CommandLineText());
}
