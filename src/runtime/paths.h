// Path splitting: separators are the backslash, the forward slash and the
// colon; on a double-byte system a separator byte that is the second byte of
// a double-byte character does not count.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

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

// FileNamePart in place.
std::string_view FileNameView(std::string_view path);

// The path up to its last separator; a final colon always remains, a final
// backslash or slash only after a colon or another separator, or as the
// path's first byte.
std::string DirectoryPart(const std::string& path);

// `count` bytes from 1-based `start`, clipped to the text.
std::string Substring(const std::string& text, std::int32_t start, std::int32_t count);
