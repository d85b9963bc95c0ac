#include "runtime/args.h"

#include "platform/platform.h"

namespace {

bool IsBlank(unsigned char byte) { return byte >= 0x01 && byte <= 0x20; }

}  // namespace

std::string NextArgument(const char*& position) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (p[0] == '"' && p[1] == '"') {
      p += 2;
      continue;
    }
    break;
  }
  char work[kArgumentLimit];
  std::size_t length = 0;
  while (*p > 0x20 && length < kArgumentLimit) {
    if (*p == '"') {
      ++p;
      while (*p != 0 && *p != '"') {
        // A quoted stretch that reaches the limit keeps its first bytes; the
        // rest of the stretch is passed over so that its blanks split nothing.
        if (length < kArgumentLimit) work[length++] = static_cast<char>(*p);
        ++p;
      }
      if (*p == '"') ++p;
    } else {
      work[length++] = static_cast<char>(*p++);
    }
  }
  position = reinterpret_cast<const char*>(p);
  return std::string(work, length);
}

std::int32_t ArgCount() {
  const char* position = CommandLineText();
  NextArgument(position);  // the program name
  std::int32_t count = 0;
  while (!NextArgument(position).empty()) ++count;
  return count;
}

std::string ArgAt(std::int32_t index) {
  if (index == 0) {
    std::string path(kPathTextLimit, '\0');
    path.resize(ModuleFileText(nullptr, path.data(), kPathTextLimit));
    return path;
  }
  const char* position = CommandLineText();
  std::string result = NextArgument(position);
  while (index != 0 && !result.empty()) {
    --index;
    result = NextArgument(position);
  }
  return result;
}
