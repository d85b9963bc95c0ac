// Small file systems of the kinds users copy to, each in an image file
// mounted on a fresh directory: xfs (with reflink, and without its big
// timestamps), btrfs, and exFAT through its FUSE driver.
// Unmounted, and its loop device released, at the end of its life.
#pragma once

#include <string>

#include "support/process.h"

namespace test {

enum class FsKind { Xfs, XfsSmallTimes, Btrfs, ExfatFuse };

const char* FsKindName(FsKind kind);

class LoopFs {
 public:
  // Makes and mounts the file system; mounted() is false where the tools
  // are missing or mounting is refused, and why() then says which.
  explicit LoopFs(FsKind kind);
  ~LoopFs();
  LoopFs(const LoopFs&) = delete;
  LoopFs& operator=(const LoopFs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mount_.path(); }
  std::string operator/(const std::string& name) const { return mount_ / name; }

  // Takes every free block with one file, `filler`; Unfill gives them back.
  void Fill() const;
  void Unfill() const;

 private:
  bool Step(const std::string& command);

  TempDir work_;
  TempDir mount_;
  std::string device_;  // the loop device a FUSE driver reads, if any
  bool mounted_ = false;
  std::string why_;
};

// Runs `command` with /bin/sh; its exit code (-1 for a signal).
int Shell(const std::string& command);

}  // namespace test
