// Small file systems mounted on a fresh directory for one test: a tmpfs
// (which fills up, cannot clone and keeps any time), or an image of a kind
// users copy to (ext4, xfs with reflink, xfs without its big timestamps, btrfs,
// exFAT through its FUSE driver, and a FUSE file system of ours whose sizes
// do not tell its files' contents: support/lying_fs.py, one whose daemon
// stops answering: support/stuck_fs.py, and one whose hole reports lie:
// support/hole_lying_fs.cc). Unmounted, and any loop device released,
// at the end of its life.
#pragma once

#include <string>

#include "support/process.h"
#include "support/skip.h"

namespace test {

enum class FsKind { Ext4, Xfs, XfsSmallTimes, Btrfs, ExfatFuse, LyingFuse, StuckFuse, HoleLyingFuse };

const char* FsKindName(FsKind kind);

class Mount {
 public:
  // A tmpfs of `bytes`, with `flags` added to nosuid and nodev.
  explicit Mount(long bytes, unsigned long flags = 0);
  // An image of `kind`, of the size that kind needs.
  explicit Mount(FsKind kind);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted: the step that failed and what it said.
  const std::string& why() const { return why_; }
  const std::string& path() const { return mount_.path(); }
  std::string operator/(const std::string& name) const { return mount_ / name; }

  // Takes every free block with one file, `filler`; Unfill gives them back.
  void Fill() const;
  void Unfill() const;

 private:
  void MountTmpfs(long bytes, unsigned long flags);
  bool Step(const std::string& command);
  bool AttachLoop(const std::string& image);

  TempDir work_;
  TempDir mount_;
  std::string device_;  // the image's loop device, if any
  bool mounted_ = false;
  std::string why_;
};

}  // namespace test

// Ends the test unless `fs` is mounted, whatever kept it from mounting: a
// refusal, or a tool, a module or /dev/fuse missing, or a step that hung.
#define TANDREL_SKIP_UNLESS_MOUNTED(fs)                 \
  do {                                                  \
    if (!(fs).mounted()) TANDREL_SKIP((fs).why());      \
  } while (false)
