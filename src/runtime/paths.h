// Path splitting by the system's own rules, which the platform states.
// Windows: the backslash, the forward slash and the colon separate, and a
// separator after a drive's colon stays with the directory. Linux: the slash
// alone separates. On a double-byte system a separator byte that is the
// second byte of a double-byte character does not count.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The separators of a path, and whether a colon leads to a drive.
struct TPathSyntax {
  std::string_view Separators;
  bool Drives;
};
constexpr TPathSyntax kWindowsSyntax{"\\/:", true};
constexpr TPathSyntax kPosixSyntax{"/", false};
// The syntax of the system the program runs on.
constexpr TPathSyntax kSystemSyntax{kPathSeparators, kWindowsPaths};

enum class TByteKind { Single, Lead, Trail };

// Double-byte facts, written once by InitLeadByteSet and only read afterwards.
extern bool DoubleByteSystem;
extern std::bitset<256> LeadByteSet;

// Settles the double-byte facts once, among the start steps.
void InitLeadByteSet();

// The kind of the byte at 1-based `index` of `text`.
TByteKind ByteKindAt(std::string_view text, std::int32_t index);

// 1-based index of the last byte of `path` that is in `separators`, 0 when
// there is none.
std::int32_t LastSeparatorIndex(std::string_view separators, std::string_view path);

// The bytes of `path` after its last byte from `separators`, in place: the
// failure report reads module paths so, as it may not take heap memory.
std::string_view NameAfterLastSeparator(std::string_view path, std::string_view separators);

// The bytes after the last separator; the whole path when it has none.
std::string FileNamePart(const std::string& path);
std::string FileNamePart(const std::string& path, const TPathSyntax& syntax);

// FileNamePart in place.
std::string_view FileNameView(std::string_view path);

// The path up to its last separator; a final colon always remains, a final
// slash (or backslash) only after a colon or another separator, or as the
// path's first byte.
std::string DirectoryPart(const std::string& path);
std::string DirectoryPart(const std::string& path, const TPathSyntax& syntax);

// `count` bytes from 1-based `start`, clipped to the text.
std::string Substring(const std::string& text, std::int32_t start, std::int32_t count);
