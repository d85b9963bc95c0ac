// File queries over the platform's file search: stamps, presence, and an
// attribute-filtered search.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// A file's local last-write time packed as an MS-DOS date (high word) and
// time (low word); -1 means no stamp.
using TFileStamp = std::int32_t;
constexpr TFileStamp kNoStamp = -1;
// The stamps of the times the format cannot hold. Read as unsigned numbers,
// as stamps are compared, one lies below every packed time (a time before
// 1980) and one above every packed time (a time after 2107); neither is -1.
constexpr TFileStamp kEarliestStamp = 0;
constexpr TFileStamp kLatestStamp = -2;

using TFileName = std::string;

struct TSearchRec {
  TFileStamp Stamp = kNoStamp;
  std::uint32_t SizeLow = 0;
  std::uint32_t Attributes = 0;
  TFileName EntryName;
  std::uint32_t SkipMask = 0;
  HANDLE SearchHandle = INVALID_HANDLE_VALUE;
  TFindData PlatformEntry{};
};

// The stamp of the first entry the path names or matches; -1 for a
// directory, an entry without a time, and any failure. A time before 1980
// or after 2107 gives kEarliestStamp or kLatestStamp: the file exists.
TFileStamp FileStamp(const std::string& path);

// True when FileStamp of the path is not -1.
bool FileIsPresent(const std::string& path);

// FileStamp of the file that a copy would replace. A failure that tells
// nothing of the file itself (an I/O error, too many open files, no memory)
// cannot be answered by -1, which counts as older than every source and
// would let an older source replace the file: it is raised instead and ends
// the run with its failure report (EInOutError with the platform's code, or
// EOutOfMemory).
TFileStamp ReplacedFileStamp(const std::string& path);

// FileStamp that raises nothing: `error` is the platform's code when the
// search found nothing, 0 otherwise.
TFileStamp QuietFileStamp(const char* path, DWORD& error);

// 0 when an entry that the attribute filter admits was found: the record
// describes it and its search stays open until EndSearch. Otherwise the
// non-zero platform code, with no search left open.
std::int32_t FindFirstEntry(const std::string& pattern, std::uint32_t attributes,
                            TSearchRec& record);

// Passes over entries that carry a bit of SkipMask; 0 when one is taken.
std::int32_t TakeMatchingEntry(TSearchRec& record);

// Closes the record's search if one is open; otherwise does nothing.
void EndSearch(TSearchRec& record);
