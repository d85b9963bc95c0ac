// The zone file is picked, read and applied the way the C library does it:
// TZ unset means /etc/localtime, an empty TZ the file "Universal", a leading
// colon is dropped, and a relative name is looked up under TZDIR (or the
// default zone directory). The whole file is read with one open, fstat, read
// and close into the stack; the offset is that of the last transition at or
// before the time, that of the first standard-time type before the first
// transition, or that of a footer rule without daylight saving past the last
// one. Every other case (a TZ rule text rather than a file, a daylight-saving
// rule past the last transition, version 1 files, leap seconds, anything
// the C library would read differently or reject, set-user-ID runs) goes to
// localtime_r, so the two never differ.
#include "platform/linux/timezone.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace posix {

namespace {

constexpr char kDefaultZone[] = "/etc/localtime";
constexpr char kDefaultZoneDirectory[] = "/usr/share/zoneinfo";
constexpr std::size_t kHeaderSize = 44;
// Larger than any zone file; a larger file goes to the C library.
constexpr off_t kLargestZoneFile = 64 * 1024;

std::uint32_t Read32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::int64_t Read64(const unsigned char* bytes) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(Read32(bytes)) << 32 |
                                   Read32(bytes + 4));
}

struct Counts {
  std::uint64_t isUt, isStd, leaps, transitions, types, chars;
};

bool ReadHeader(const unsigned char* bytes, std::size_t size, Counts& counts) {
  if (size < kHeaderSize || std::memcmp(bytes, "TZif", 4) != 0) return false;
  counts = {Read32(bytes + 20), Read32(bytes + 24), Read32(bytes + 28),
            Read32(bytes + 32), Read32(bytes + 36), Read32(bytes + 40)};
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A number of one or two digits no larger than `limit`.
bool ReadNumber(const char*& text, const char* end, unsigned limit, unsigned& value) {
  if (text == end || !IsDigit(*text)) return false;
  value = static_cast<unsigned>(*text++ - '0');
  if (text != end && IsDigit(*text)) value = value * 10 + static_cast<unsigned>(*text++ - '0');
  return (text == end || !IsDigit(*text)) && value <= limit;
}

// A rule of a zone name and an offset and nothing else ("JST-9",
// "<+0530>-5:30"): the offset east of UTC.
bool ParseStandardOnlyRule(const char* text, const char* end, std::int32_t& offset) {
  const char* name = text;
  if (text != end && *text == '<') {
    name = ++text;
    while (text != end && (IsDigit(*text) || IsAlpha(*text) || *text == '+' || *text == '-')) {
      ++text;
    }
    if (text - name < 3 || text == end || *text != '>') return false;
    ++text;
  } else {
    while (text != end && IsAlpha(*text)) ++text;
    if (text - name < 3) return false;
  }
  int sign = -1;  // a rule counts west of UTC
  if (text != end && (*text == '+' || *text == '-')) sign = *text++ == '-' ? 1 : -1;
  unsigned hours = 0, minutes = 0, seconds = 0;
  if (!ReadNumber(text, end, 24, hours)) return false;
  if (text != end && *text == ':') {
    if (!ReadNumber(++text, end, 59, minutes)) return false;
    if (text != end && *text == ':' && !ReadNumber(++text, end, 59, seconds)) return false;
  }
  if (text != end) return false;
  offset = sign * static_cast<std::int32_t>(hours * 3600 + minutes * 60 + seconds);
  return true;
}

std::int64_t SecondsNow() {
  // A system call: the vDSO's clock would cost the run a page of its data.
  struct timespec now {};
  if (::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) != 0) return std::time(nullptr);
  return now.tv_sec;
}

std::int64_t OffsetByTheCLibrary(std::int64_t now) {
  std::time_t time = static_cast<std::time_t>(now);
  struct tm parts;
  return ::localtime_r(&time, &parts) != nullptr ? parts.tm_gmtoff : 0;
}

}  // namespace

bool ZoneFile::Parse(const unsigned char* bytes, std::size_t size) {
  Counts counts;
  if (!ReadHeader(bytes, size, counts) || bytes[4] < '2') return false;
  // Skip the 32-bit data that precedes the 64-bit header.
  const std::uint64_t skipped = counts.transitions * 5 + counts.types * 6 + counts.chars +
                                counts.leaps * 8 + counts.isStd + counts.isUt;
  if (skipped > size - kHeaderSize) return false;
  const unsigned char* header = bytes + kHeaderSize + skipped;
  std::size_t left = size - kHeaderSize - skipped;
  if (!ReadHeader(header, left, counts) || header[4] < '2') return false;
  if (counts.leaps != 0 || counts.types == 0 || counts.types > 256 ||
      counts.isStd > counts.types || counts.isUt > counts.types) {
    return false;
  }
  const std::uint64_t data = counts.transitions * 9 + counts.types * 6 + counts.chars +
                             counts.isStd + counts.isUt;
  left -= kHeaderSize;
  if (data > left) return false;
  transitions_ = header + kHeaderSize;
  transitionCount_ = static_cast<std::uint32_t>(counts.transitions);
  typeIndexes_ = transitions_ + counts.transitions * 8;
  types_ = typeIndexes_ + counts.transitions;
  typeCount_ = static_cast<std::uint32_t>(counts.types);
  for (std::uint32_t i = 0; i < transitionCount_; ++i) {
    if (typeIndexes_[i] >= typeCount_) return false;
    if (i > 0 && Read64(transitions_ + 8 * i) < Read64(transitions_ + 8 * (i - 1))) return false;
  }
  for (std::uint32_t i = 0; i < typeCount_; ++i) {
    const unsigned char* type = types_ + 6 * i;
    if (type[4] > 1 || type[5] >= counts.chars) return false;
  }
  // The footer: a rule between two line feeds that end the file.
  const char* footer = reinterpret_cast<const char*>(header + kHeaderSize + data);
  const char* end = reinterpret_cast<const char*>(bytes + size);
  hasFooter_ = true;
  footerKnown_ = false;
  if (end - footer >= 2 && footer[0] == '\n' && end[-1] == '\n' &&
      std::memchr(footer + 1, '\n', static_cast<std::size_t>(end - footer - 2)) == nullptr) {
    if (end - footer == 2) {
      hasFooter_ = false;  // an empty rule counts as none
    } else {
      footerKnown_ = ParseStandardOnlyRule(footer + 1, end - 1, footerOffset_);
    }
  }
  return true;
}

bool ZoneFile::OffsetAt(std::int64_t time, std::int32_t* offset) const {
  std::uint32_t type = 0;
  if (transitionCount_ == 0 || time < Read64(transitions_)) {
    // The first standard-time type, or the first type if all are daylight.
    while (type < typeCount_ && types_[6 * type + 4] != 0) ++type;
    if (type == typeCount_) type = 0;
  } else if (time >= Read64(transitions_ + 8 * (transitionCount_ - 1))) {
    if (hasFooter_) {
      if (!footerKnown_) return false;
      *offset = footerOffset_;
      return true;
    }
    type = typeIndexes_[transitionCount_ - 1];
  } else {
    // The last transition at or before the time.
    std::uint32_t low = 0, high = transitionCount_ - 1;
    while (low + 1 < high) {
      const std::uint32_t middle = low + (high - low) / 2;
      if (time < Read64(transitions_ + 8 * middle)) {
        high = middle;
      } else {
        low = middle;
      }
    }
    type = typeIndexes_[low];
  }
  *offset = static_cast<std::int32_t>(Read32(types_ + 6 * type));
  return true;
}

std::int64_t ZoneFile::Transition(std::uint32_t index) const {
  return Read64(transitions_ + 8 * index);
}

bool ZoneFilePath(char* path, std::size_t size) {
  if (::getauxval(AT_SECURE) != 0) return false;
  const char* zone = std::getenv("TZ");
  if (zone != nullptr && *zone == '\0') zone = "Universal";
  if (zone != nullptr && *zone == ':') ++zone;
  if (zone == nullptr) zone = kDefaultZone;
  if (*zone == '\0') return false;
  const char* directory = "";
  const char* separator = "";
  if (*zone != '/') {
    directory = std::getenv("TZDIR");
    if (directory == nullptr || *directory == '\0') directory = kDefaultZoneDirectory;
    separator = "/";
  }
  const std::size_t directoryLength = std::strlen(directory);
  const std::size_t separatorLength = std::strlen(separator);
  const std::size_t zoneLength = std::strlen(zone);
  if (directoryLength + separatorLength + zoneLength >= size) return false;
  std::memcpy(path, directory, directoryLength);
  std::memcpy(path + directoryLength, separator, separatorLength);
  std::memcpy(path + directoryLength + separatorLength, zone, zoneLength + 1);
  return true;
}

std::int64_t UtcOffsetNow() {
  const std::int64_t now = SecondsNow();
  char path[512];
  if (!ZoneFilePath(path, sizeof path)) return OffsetByTheCLibrary(now);
  // The kernel's own open: the C library's adds an fcntl for kernels older
  // than O_CLOEXEC.
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return OffsetByTheCLibrary(now);
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kLargestZoneFile) {
    ::close(fd);
    return OffsetByTheCLibrary(now);
  }
  // Just below the caller's frame, on stack pages the run has touched already.
  const auto size = static_cast<std::size_t>(info.st_size);
  auto* bytes = static_cast<unsigned char*>(__builtin_alloca(size + 1));
  const ssize_t got = ::read(fd, bytes, size + 1);
  ::close(fd);
  ZoneFile zone;
  std::int32_t offset;
  if (got != static_cast<ssize_t>(size) || !zone.Parse(bytes, size) || !zone.OffsetAt(now, &offset)) {
    return OffsetByTheCLibrary(now);
  }
  return offset;
}

namespace {
bool offsetKnown = false;
std::int64_t offsetOfTheRun = 0;
}  // namespace

std::int64_t UtcOffsetOfTheRun() {
  if (!offsetKnown) {
    offsetOfTheRun = UtcOffsetNow();
    offsetKnown = true;
  }
  return offsetOfTheRun;
}

void ForgetUtcOffset() { offsetKnown = false; }

}  // namespace posix
