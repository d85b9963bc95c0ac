// The offset from UTC in force now, as the C library's localtime_r gives it,
// read without the C library's zone machinery (its stream, its buffer and
// its tables cost a run several pages of heap and code). Whatever this
// reader does not take exactly as the C library does goes to localtime_r.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posix {

// A zone file (TZif) read in place: the views point into the caller's bytes.
class ZoneFile {
 public:
  // False for anything but a version 2 or later file without leap seconds
  // that the C library would take as it is.
  bool Parse(const unsigned char* bytes, std::size_t size);
  // The offset in seconds east of UTC at `time`, false where the C library
  // would work it out from a rule with daylight saving.
  bool OffsetAt(std::int64_t time, std::int32_t* offset) const;
  std::uint32_t TransitionCount() const { return transitionCount_; }
  std::int64_t Transition(std::uint32_t index) const;

 private:
  const unsigned char* transitions_ = nullptr;  // 8-byte big-endian times
  const unsigned char* typeIndexes_ = nullptr;
  const unsigned char* types_ = nullptr;  // 6 bytes each: offset, daylight flag, name
  std::uint32_t transitionCount_ = 0;
  std::uint32_t typeCount_ = 0;
  bool footerKnown_ = false;  // a rule without daylight saving
  std::int32_t footerOffset_ = 0;
  bool hasFooter_ = false;
};

// The zone file the C library would read for the environment as it is now,
// written into `path`; false where it reads none or this reader defers (a
// set-user-ID run, a name too long).
bool ZoneFilePath(char* path, std::size_t size);

// The offset in seconds east of UTC in force now.
std::int64_t UtcOffsetNow();

// The offset of the run: UtcOffsetNow at the first call, the same for every
// later one, so that every stamp of a run is made with one offset and the
// zone is read once.
std::int64_t UtcOffsetOfTheRun();
// The next UtcOffsetOfTheRun reads the zone again (after a change of TZ or
// TZDIR, as tzset does for the C library).
void ForgetUtcOffset();

}  // namespace posix
