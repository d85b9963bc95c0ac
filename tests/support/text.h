// Texts that tests build: odd bytes, hexadecimal, repeats, and the one line
// a run writes. Header-only and free of the product, so that the test
// programs, the Windows tests and the benchmarks use them too, and so that
// the texts the product writes are never checked against its own helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace test {

// The line end the program writes: the system's own.
inline std::string LineEnd() {
#if defined(_WIN32)
  return "\r\n";
#else
  return "\n";
#endif
}

// Every byte from 0x80 to 0xFF, in order.
inline std::string HighBytes() {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Upper-case hexadecimal of at least `minDigits` digits.
inline std::string Hex(std::uintmax_t value, int minDigits = 8) {
  char text[40];
  std::snprintf(text, sizeof text, "%0*jX", minDigits, value);
  return text;
}

inline std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The one line a run writes for exit codes 0 to 4, its line end included.
inline std::string ResultLine(int code, const std::string& source,
                              const std::string& destination) {
  const std::string s = "\"" + source + "\"";
  const std::string d = "\"" + destination + "\"";
  switch (code) {
    case 0: return "Copied " + s + ": updated " + d + "." + LineEnd();
    case 1: return "Source " + s + " is not newer than " + d + "." + LineEnd();
    case 2: return "Destination " + d + " directory does not exist, no update!" + LineEnd();
    case 3: return "Sourcefile " + s + " does not exist!" + LineEnd();
    case 4: return "Source file is newer, but cannot write destination " + d + " !" + LineEnd();
  }
  throw std::invalid_argument("no result line for exit code " + std::to_string(code));
}

}  // namespace test
