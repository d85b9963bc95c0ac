// The Windows file search and file times over POSIX. A path is the name the
// user gave and is looked up as that name: one lookup, never a pattern, so
// that "x?" times the file "x?" and never "x!".
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "platform/linux/calls.h"
#include "platform/linux/copy_internal.h"
#include "platform/linux/timezone.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11'644'473'600;

// --- entries ---------------------------------------------------------------------

// A file time counts 100 ns from 1601 in 64 bits. Before 1601 the earliest
// file time that is not zero (which means no time) stands in, and past the
// last one the largest count, so that neither wraps around into 1980-2107.
FILETIME FileTimeFrom(const struct timespec& time) {
  std::int64_t seconds;
  std::uint64_t ticks;
  if (__builtin_add_overflow(static_cast<std::int64_t>(time.tv_sec), kEpochDifference,
                             &seconds)) {
    ticks = ~std::uint64_t{0};
  } else if (seconds < 0) {
    ticks = 1;
  } else if (__builtin_mul_overflow(static_cast<std::uint64_t>(seconds),
                                    static_cast<std::uint64_t>(kTicksPerSecond), &ticks) ||
             __builtin_add_overflow(ticks, static_cast<std::uint64_t>(time.tv_nsec / 100),
                                    &ticks)) {
    ticks = ~std::uint64_t{0};
  }
  if (ticks == 0) ticks = 1;
  return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// `path` reaches the entry itself; `name` is what the search reports.
void FillEntry(const std::string& path, const std::string& name, const struct stat& info,
               WIN32_FIND_DATAA* entry) {
  *entry = {};
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
    auto size = static_cast<std::uint64_t>(info.st_size);
    entry->nFileSizeLow = static_cast<std::uint32_t>(size);
    entry->nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
  }
  if (name[0] == '.' && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  entry->dwFileAttributes = attributes;
  entry->ftLastWriteTime = FileTimeFrom(info.st_mtim);
  // An in-place copy that is not finished: its time is not its data's, and
  // it reads as older than any file, so that the next run copies again.
  if (copyfile::IsMarkedUnfinished(path.c_str(), info)) entry->ftLastWriteTime = {};
  entry->ftLastAccessTime = FileTimeFrom(info.st_atim);
  std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(entry->cFileName, name.data(), length);
}

// The kernel takes a path of less than PATH_MAX bytes in one call; a longer
// one is walked a stretch of whole components at a time, so that it names
// the entry it names rather than failing. Links are followed as the kernel
// follows them. One component too long for the kernel fails as it does.
bool StatLongPath(const std::string& path, struct stat& info) {
  int dir = AT_FDCWD;
  std::size_t start = 0;
  auto fail = [&dir](int error) {
    if (dir != AT_FDCWD) posix::calls.close(dir);
    errno = error;
    return false;
  };
  for (;;) {
    // Inside the path a run of slashes is one; only its start is the root.
    while (start > 0 && start < path.size() && path[start] == '/') ++start;
    if (path.size() - start < PATH_MAX) break;
    std::size_t slash = path.rfind('/', start + PATH_MAX - 2);
    if (slash == std::string::npos || slash < start) return fail(ENAMETOOLONG);
    const std::string stretch = path.substr(start, slash - start + 1);
    int next = posix::calls.openat(dir, stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (next < 0) return fail(errno);
    if (dir != AT_FDCWD) posix::calls.close(dir);
    dir = next;
    start = slash + 1;
  }
  const char* rest = start < path.size() ? path.c_str() + start : ".";
  if (posix::calls.fstatat(dir, rest, &info, 0) != 0) return fail(errno);
  if (dir != AT_FDCWD) posix::calls.close(dir);
  return true;
}

// Follows links; false for a dangling one. One lookup for a path of usual
// length.
bool StatPath(const std::string& path, struct stat& info) {
  if (path.size() >= PATH_MAX) return StatLongPath(path, info);
  return posix::calls.fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0;
}

// --- the search ------------------------------------------------------------------

// One open search: a name has one entry, so nothing is left to list.
struct Search {
  bool open = false;
  bool onHeap = false;
  Search* nextOpen = nullptr;  // the list of open searches
};

// Every open search, so that a handle which names none (a file or console
// handle, a closed search, anything else) is refused as Windows refuses it,
// never read or freed. A process holds a search or two at a time, on its
// one thread: a few records stand ready, so that a lookup takes no memory.
Search* openSearches = nullptr;
Search readySearches[4];

HANDLE Open() {
  Search* search = nullptr;
  for (Search& ready : readySearches) {
    if (!ready.open) {
      search = &ready;
      break;
    }
  }
  if (search == nullptr) {
    search = new Search;
    search->onHeap = true;
  }
  search->open = true;
  search->nextOpen = openSearches;
  openSearches = search;
  return search;
}

// The open search that `handle` names; null, with ERROR_INVALID_HANDLE,
// when it names none.
Search* OpenSearch(HANDLE handle) {
  for (Search* search = openSearches; search != nullptr; search = search->nextOpen) {
    if (search == handle) return search;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

void Close(Search* search) {
  Search** link = &openSearches;
  while (*link != search) link = &(*link)->nextOpen;
  *link = search->nextOpen;
  search->open = false;
  if (search->onHeap) delete search;
}

// The name an entry reports: its last component, final slashes aside
// ("dir/" reports "dir"; slashes alone report "/").
void ReportedName(const std::string& path, std::string& name) {
  std::string::size_type end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::string::size_type slash = path.rfind('/', end - 1);
  if (end == 1 && path[0] == '/') slash = std::string::npos;
  std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
  name.assign(path, start, end - start);
}

// --- calendar --------------------------------------------------------------------

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Kept from call to call: a lookup takes no memory once the first has. Not
// static inside the function, whose guard would cost a run system calls.
std::string lookupPath;
std::string lookupName;

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* entry) {
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string& path = lookupPath;
  std::string& name = lookupName;
  path.assign(pattern != nullptr ? pattern : "");
  struct stat info;
  if (!StatPath(path, info)) {
    posix::SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  ReportedName(path, name);
  FillEntry(path, name, info, entry);
  return Open();
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* entry) {
  Search* search = OpenSearch(handle);
  if (search == nullptr) return 0;
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return 0;
}

BOOL FindClose(HANDLE handle) {
  Search* search = OpenSearch(handle);
  if (search == nullptr) return 0;
  Close(search);
  return 1;
}

bool IsExistingDirectory(LPCSTR path) {
  if (path == nullptr) return false;
  struct stat info;
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (utc == nullptr || local == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One offset for every file of the run: the one in force at its first stamp.
  std::int64_t offset = posix::UtcOffsetOfTheRun();
  auto ticks = static_cast<std::int64_t>(Ticks(*utc));
  std::int64_t shifted;
  if (ticks < 0 || __builtin_add_overflow(ticks, offset * kTicksPerSecond, &shifted) ||
      shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *local = FILETIME{static_cast<std::uint32_t>(shifted), static_cast<std::uint32_t>(static_cast<std::uint64_t>(shifted) >> 32)};
  return 1;
}

BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* date, WORD* dosTime) {
  if (time == nullptr || date == nullptr || dosTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto seconds = static_cast<std::int64_t>(Ticks(*time) / kTicksPerSecond) - kEpochDifference;
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t secondOfDay = seconds - days * 86400;
  CivilDate civil = CivilFromDays(days);
  if (civil.year < 1980 || civil.year > 2107) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *date = static_cast<WORD>(((civil.year - 1980) << 9) | (civil.month << 5) | civil.day);
  *dosTime = static_cast<WORD>(((secondOfDay / 3600) << 11) | ((secondOfDay / 60 % 60) << 5) |
                               (secondOfDay % 60 / 2));
  return 1;
}
