#include "runtime/files.h"

#include <cstring>

#include "runtime/console.h"
#include "runtime/errors.h"

namespace {

constexpr std::uint32_t kSpecialAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_VOLUME | FILE_ATTRIBUTE_DIRECTORY;

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// 1980-01-01 and 2108-01-01 at 00:00, in 100 ns steps since 1601-01-01.
constexpr std::uint64_t kFirstStampTicks = 119'600'064'000'000'000;
constexpr std::uint64_t kPastLastStampTicks = 159'992'928'000'000'000;
// A time a shift cannot carry lies at one end of the file times or the other.
constexpr std::uint64_t kMiddleTicks = std::uint64_t{1} << 63;

// The local time of a UTC file time packed as a stamp. The range is decided
// here, before the packing: a conversion may accept years past 2107 and
// wrap them into the stamp's years. A zero time is the system's word for no
// time at all: no stamp.
TFileStamp StampFromFileTime(const FILETIME& utc) {
  if (utc.dwLowDateTime == 0 && utc.dwHighDateTime == 0) return kNoStamp;
  FILETIME local;
  if (!FileTimeToLocalFileTime(&utc, &local)) {
    return Ticks(utc) < kMiddleTicks ? kEarliestStamp : kLatestStamp;
  }
  if (Ticks(local) < kFirstStampTicks) return kEarliestStamp;
  if (Ticks(local) >= kPastLastStampTicks) return kLatestStamp;
  WORD date = 0;
  WORD time = 0;
  if (!FileTimeToDosDateTime(&local, &date, &time)) return kNoStamp;
  return static_cast<TFileStamp>((static_cast<std::uint32_t>(date) << 16) | time);
}

}  // namespace

TFileStamp QuietFileStamp(const char* path, DWORD& error) {
  error = 0;
  TFindData entry;
  HANDLE search = FindFirstText(path, &entry);
  if (search == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return kNoStamp;
  }
  FindCloseText(search);
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kNoStamp;
  return StampFromFileTime(entry.ftLastWriteTime);
}

TFileStamp FileStamp(const std::string& path) {
  DWORD error;
  return QuietFileStamp(path.c_str(), error);
}

__attribute__((noinline)) TFileStamp ReplacedFileStamp(const std::string& path) {
  DWORD error;
  TFileStamp stamp = QuietFileStamp(path.c_str(), error);
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
      RaiseRuntimeError(kRuntimeErrorOutOfMemory, __builtin_return_address(0));
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_IO_DEVICE:
      PendingIoError = static_cast<std::int32_t>(error);
      RaiseRuntimeError(kRuntimeErrorIo, __builtin_return_address(0));
    default:
      return stamp;
  }
}

bool FileIsPresent(const std::string& path) { return FileStamp(path) != kNoStamp; }

std::int32_t FindFirstEntry(const std::string& pattern, std::uint32_t attributes,
                            TSearchRec& record) {
  record.SkipMask = ~attributes & kSpecialAttributes;
  record.SearchHandle = FindFirstText(pattern.c_str(), &record.PlatformEntry);
  if (record.SearchHandle == INVALID_HANDLE_VALUE) {
    return static_cast<std::int32_t>(GetLastError());
  }
  std::int32_t code = TakeMatchingEntry(record);
  if (code != 0) EndSearch(record);
  return code;
}

std::int32_t TakeMatchingEntry(TSearchRec& record) {
  TFindData& entry = record.PlatformEntry;
  while (entry.dwFileAttributes & record.SkipMask) {
    if (!FindNextText(record.SearchHandle, &entry)) {
      return static_cast<std::int32_t>(GetLastError());
    }
  }
  record.Stamp = StampFromFileTime(entry.ftLastWriteTime);
  record.SizeLow = entry.nFileSizeLow;
  record.Attributes = entry.dwFileAttributes;
  record.EntryName.assign(entry.cFileName, ::strnlen(entry.cFileName, sizeof entry.cFileName));
  return 0;
}

void EndSearch(TSearchRec& record) {
  if (record.SearchHandle == INVALID_HANDLE_VALUE) return;
  FindCloseText(record.SearchHandle);
  record.SearchHandle = INVALID_HANDLE_VALUE;
}
