// The Windows file search and file times over POSIX. A path is read as
// Windows reads it (either slash separates, a run of separators is one, a
// drive letter names the one tree) and then looked up in the POSIX tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/calls.h"
#include "platform/linux/copy_internal.h"
#include "platform/linux/path.h"
#include "platform/linux/timezone.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11'644'473'600;

// --- the Windows view of a path ------------------------------------------------

// False, with the last error set, when the path names no entry: the empty
// text, a root, a trailing separator, or a wildcard before the last component.
bool NamesAnEntry(const winpath::PosixPath& path) {
  if (path.name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (path.wildcardInDirectory) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// `*` any run of bytes, `?` one byte, case-sensitive.
bool GlobMatches(const char* pattern, std::size_t patternSize, const std::string& name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < patternSize && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < patternSize && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < patternSize && pattern[p] == '*') ++p;
  return p == patternSize;
}

// A final ".*" also matches names without a dot, so "*.*" matches every name.
bool Matches(const std::string& pattern, const std::string& name) {
  if (GlobMatches(pattern.data(), pattern.size(), name)) return true;
  std::size_t size = pattern.size();
  return size >= 2 && pattern.compare(size - 2, 2, ".*") == 0 &&
         name.find('.') == std::string::npos && GlobMatches(pattern.data(), size - 2, name);
}

// --- entries ---------------------------------------------------------------------

// A file time counts 100 ns from 1601 in 64 bits. Before 1601 the earliest
// file time stands in, and past the last one the largest count, which no
// conversion accepts, so that neither wraps around into 1980-2107.
FILETIME FileTimeFrom(const struct timespec& time) {
  std::int64_t seconds;
  std::uint64_t ticks;
  if (__builtin_add_overflow(static_cast<std::int64_t>(time.tv_sec), kEpochDifference,
                             &seconds)) {
    ticks = ~std::uint64_t{0};
  } else if (seconds < 0) {
    ticks = 0;
  } else if (__builtin_mul_overflow(static_cast<std::uint64_t>(seconds),
                                    static_cast<std::uint64_t>(kTicksPerSecond), &ticks) ||
             __builtin_add_overflow(ticks, static_cast<std::uint64_t>(time.tv_nsec / 100),
                                    &ticks)) {
    ticks = ~std::uint64_t{0};
  }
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

// Follows links; false for a dangling one.
bool StatPath(const std::string& path, struct stat& info) {
  return posix::calls.fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0;
}

// --- the search ------------------------------------------------------------------

struct DirCloser {
  void operator()(DIR* dir) const { posix::calls.closedir(dir); }
};

// One open search. `.` and `..` come first and need no listing, so a probe
// whose first match is `.` never reads the directory; the other names are
// read and sorted once, when the search first reaches them.
struct Search {
  enum class Step { Dot, DotDot, Names, Done };

  std::string directory;
  std::string pattern;
  struct stat directoryInfo {};
  Step next = Step::Done;
  bool listed = false;
  std::vector<std::string> names;
  std::size_t nextName = 0;
  Search* nextOpen = nullptr;  // the list of open searches

  // Reads the names that match, in byte order; false with the last error set.
  bool ListNames() {
    std::unique_ptr<DIR, DirCloser> dir(posix::calls.opendir(directory.c_str()));
    if (dir == nullptr) {
      posix::SetLastErrorFromErrno(errno);
      return false;
    }
    for (;;) {
      errno = 0;
      struct dirent* item = posix::calls.readdir(dir.get());
      if (item == nullptr) break;
      std::string name = item->d_name;
      if (name != "." && name != ".." && Matches(pattern, name)) names.push_back(name);
    }
    if (errno != 0) {
      posix::SetLastErrorFromErrno(errno);
      return false;
    }
    std::sort(names.begin(), names.end());
    listed = true;
    return true;
  }

  // The next entry that exists; false with the last error set when none is
  // left (ERROR_NO_MORE_FILES) or the directory cannot be read.
  bool Advance(WIN32_FIND_DATAA* entry) {
    struct stat info;
    switch (next) {
      case Step::Dot:
        next = Step::DotDot;
        if (Matches(pattern, ".")) {
          FillEntry(directory, ".", directoryInfo, entry);
          return true;
        }
        [[fallthrough]];
      case Step::DotDot:
        next = Step::Names;
        if (Matches(pattern, "..") && StatPath(Join(directory, ".."), info)) {
          FillEntry(Join(directory, ".."), "..", info, entry);
          return true;
        }
        [[fallthrough]];
      case Step::Names:
        if (!listed && !ListNames()) {
          next = Step::Done;
          return false;
        }
        while (nextName < names.size()) {
          const std::string& name = names[nextName++];
          const std::string path = Join(directory, name);
          if (StatPath(path, info)) {
            FillEntry(path, name, info, entry);
            return true;
          }
          // A name that vanished or whose link dangles or loops is not
          // listed; any other failure ends the search with its error.
          if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            posix::SetLastErrorFromErrno(errno);
            next = Step::Done;
            return false;
          }
        }
        next = Step::Done;
        [[fallthrough]];
      case Step::Done:
        break;
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
};

// Every open search, so that a handle which names none (a file or console
// handle, a closed search, anything else) is refused as Windows refuses it,
// never read or freed. A process holds a search or two at a time, on its
// one thread.
Search* openSearches = nullptr;

HANDLE Open(std::unique_ptr<Search> search) {
  search->nextOpen = openSearches;
  openSearches = search.get();
  return search.release();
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
  delete search;
}

bool IsRoot(const struct stat& info) {
  struct stat root;
  return StatPath("/", root) && root.st_dev == info.st_dev && root.st_ino == info.st_ino;
}

// The search for one named entry (no wildcard) holds nothing more to list.
HANDLE FindNamed(const winpath::PosixPath& path, WIN32_FIND_DATAA* entry) {
  struct stat info;
  const std::string full = Join(path.directory, path.name);
  if (!StatPath(full, info)) {
    posix::SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  FillEntry(full, path.name, info, entry);
  return Open(std::make_unique<Search>());
}

HANDLE FindPattern(const winpath::PosixPath& path, WIN32_FIND_DATAA* entry) {
  auto search = std::make_unique<Search>();
  search->directory = path.directory;
  search->pattern = path.name;
  if (!StatPath(search->directory, search->directoryInfo)) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : posix::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(search->directoryInfo.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A root has no `.` and `..`.
  search->next = IsRoot(search->directoryInfo) ? Search::Step::Names : Search::Step::Dot;
  if (!search->Advance(entry)) {
    if (GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return Open(std::move(search));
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

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* entry) {
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  winpath::PosixPath path = winpath::Read(pattern != nullptr ? pattern : "");
  if (!NamesAnEntry(path)) return INVALID_HANDLE_VALUE;
  return path.NameIsPattern() ? FindPattern(path, entry) : FindNamed(path, entry);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* entry) {
  Search* search = OpenSearch(handle);
  if (search == nullptr) return 0;
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return search->Advance(entry) ? 1 : 0;
}

BOOL FindClose(HANDLE handle) {
  Search* search = OpenSearch(handle);
  if (search == nullptr) return 0;
  Close(search);
  return 1;
}

bool IsExistingDirectory(LPCSTR path) {
  if (path == nullptr) return false;
  winpath::PosixPath read = winpath::Read(path);
  struct stat info;
  return !read.full.empty() && StatPath(read.full, info) && S_ISDIR(info.st_mode);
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
