// Texts built in fixed storage, for the failure reports: nothing on the way
// from a failure to the exit may take heap memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A report or a run-time error line, built in place.
template <std::size_t N>
struct TFixedText {
  char Bytes[N];
  std::size_t Length = 0;

  std::string_view View() const { return {Bytes, Length}; }
  void Append(std::string_view text);
  // Upper-case hexadecimal, at least `minDigits` digits; never cut.
  void AppendHex(std::uintptr_t value, int minDigits);
  void AppendDecimal(std::int64_t value);
};

template <std::size_t N>
void TFixedText<N>::Append(std::string_view text) {
  for (char byte : text) {
    if (Length + 1 >= N) break;  // room for the NUL kept
    Bytes[Length++] = byte;
  }
  Bytes[Length] = '\0';
}

template <std::size_t N>
void TFixedText<N>::AppendHex(std::uintptr_t value, int minDigits) {
  char digits[2 * sizeof value];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
  char ordered[sizeof digits];
  for (int i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
  Append({ordered, static_cast<std::size_t>(count)});
}

template <std::size_t N>
void TFixedText<N>::AppendDecimal(std::int64_t value) {
  char digits[24];
  int count = 0;
  const bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[count++] = '-';
  char ordered[sizeof digits];
  for (int i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
  Append({ordered, static_cast<std::size_t>(count)});
}
