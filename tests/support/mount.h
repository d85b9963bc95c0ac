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

#include "support/privileged.h"
#include "support/process.h"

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
  // Not mounted because this machine withholds the privilege to mount (not
  // because a tool or a file system is missing).
  bool refused() const { return refused_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mount_.path(); }
  std::string operator/(const std::string& name) const { return mount_ / name; }

  // Takes every free block with one file, `filler`; Unfill gives them back.
  void Fill() const;
  void Unfill() const;

 private:
  void MountTmpfs(long bytes, unsigned long flags);
  bool Step(const std::string& command);
  void Refused();

  TempDir work_;
  TempDir mount_;
  std::string device_;  // the loop device a FUSE driver reads, if any
  bool mounted_ = false;
  bool refused_ = false;
  std::string why_;
};

}  // namespace test

// Ends the test unless `fs` is mounted: for want of privilege as
// TANDREL_SKIP_WITHOUT_PRIVILEGE does, for a missing tool or file system
// with a skip.
#define TANDREL_SKIP_UNLESS_MOUNTED(fs)                                  \
  do {                                                                   \
    if (!(fs).mounted()) {                                               \
      if ((fs).refused()) TANDREL_SKIP_WITHOUT_PRIVILEGE((fs).why());    \
      GTEST_SKIP() << (fs).why();                                        \
    }                                                                    \
  } while (false)
