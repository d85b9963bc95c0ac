#include "support/mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test {

const char* FsKindName(FsKind kind) {
  switch (kind) {
    case FsKind::Ext4: return "Ext4";
    case FsKind::Xfs: return "Xfs";
    case FsKind::XfsSmallTimes: return "XfsSmallTimes";
    case FsKind::Btrfs: return "Btrfs";
    case FsKind::ExfatFuse: return "ExfatFuse";
    case FsKind::LyingFuse: return "LyingFuse";
    case FsKind::StuckFuse: return "StuckFuse";
    case FsKind::HoleLyingFuse: return "HoleLyingFuse";
  }
  return "?";
}

Mount::Mount(long bytes, unsigned long flags) { MountTmpfs(bytes, flags); }

void Mount::MountTmpfs(long bytes, unsigned long flags) {
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", mount_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags,
                     options.c_str()) == 0;
  if (mounted_) return;
  why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

// The output goes to a file: a FUSE driver that stays behind would hold a
// pipe open for as long as it runs.
bool Mount::Step(const std::string& command) {
  const std::string log = work_ / "step.log";
  if (Shell(command + " >" + log + " 2>&1") == 0) return true;
  const std::string said = ReadFileText(log);
  why_ = "failed: " + command + ": " + said.substr(0, said.find('\n'));
  return false;
}

// Another run may take the free loop device between the search and the
// attach; losetup then fails, and a later search finds another.
bool Mount::AttachLoop(const std::string& image) {
  RunResult loop;
  RunOptions shell;
  shell.otherProgram = true;
  for (int attempt = 0; attempt < 10; ++attempt) {
    loop = Run({"/bin/sh", "-c", "losetup --find --show " + image + " 2>&1"}, shell);
    if (loop.exitCode == 0 && loop.out.rfind("/dev/", 0) == 0) {
      device_ = loop.out.substr(0, loop.out.find('\n'));
      return true;
    }
    ::usleep(100 * 1000 * (attempt + 1));
  }
  why_ = "failed: losetup --find --show: " + loop.out.substr(0, loop.out.find('\n'));
  return false;
}

Mount::Mount(FsKind kind) {
  const std::string image = work_ / "image";
  const std::string dir = mount_.path();
  // Images are sparse: xfs needs 300 MiB at least, but writes little of it.
  switch (kind) {
    case FsKind::Ext4:
      mounted_ = Step("truncate -s 64M " + image) && Step("mkfs.ext4 -q -F " + image) &&
                 Step("mount -o loop " + image + " " + dir);
      break;
    case FsKind::Xfs:
    case FsKind::XfsSmallTimes:
      mounted_ = Step("truncate -s 300M " + image) &&
                 Step(std::string("mkfs.xfs -q -f -m reflink=1") +
                      (kind == FsKind::XfsSmallTimes ? ",bigtime=0 " : " ") + image) &&
                 AttachLoop(image) && Step("mount " + device_ + " " + dir);
      break;
    case FsKind::Btrfs:
      mounted_ = Step("truncate -s 128M " + image) && Step("mkfs.btrfs -q -f " + image) &&
                 AttachLoop(image) && Step("mount " + device_ + " " + dir);
      break;
    case FsKind::ExfatFuse:
      // The exFAT driver reads a block device, not a file.
      mounted_ = Step("truncate -s 16M " + image) && Step("mkfs.exfat " + image) &&
                 AttachLoop(image) && Step("mount.exfat-fuse " + device_ + " " + dir);
      break;
    case FsKind::LyingFuse:
      // Debian's interpreter, which has python3-fusepy; it returns once the
      // file system is mounted.
      mounted_ = Step("/usr/bin/python3 " TEST_SUPPORT_DIR "/lying_fs.py " + dir);
      break;
    case FsKind::StuckFuse:
      mounted_ = Step("/usr/bin/python3 " TEST_SUPPORT_DIR "/stuck_fs.py " + dir);
      break;
    case FsKind::HoleLyingFuse:
#ifdef HOLE_LYING_FS
      mounted_ = Step(std::string(HOLE_LYING_FS " ") + dir);
#else
      why_ = "built without libfuse3";
#endif
      break;
  }
}

Mount::~Mount() {
  if (mounted_ && ::umount2(mount_.path().c_str(), 0) != 0) {
    ::umount2(mount_.path().c_str(), MNT_DETACH);
  }
  if (!device_.empty()) Shell("losetup -d " + device_ + " >/dev/null 2>&1");
}

void Mount::Fill() const {
  const std::string filler = path() + "/filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  struct statvfs info;
  if (::fstatvfs(fd, &info) == 0) {
    // Not posix_fallocate: where the file system cannot reserve, it would
    // write a byte per block, which FUSE drivers take very slowly.
    ::fallocate(fd, 0, 0, static_cast<off_t>(info.f_bavail * info.f_frsize));
  }
  // btrfs frees some space only when its transaction ends: fill, flush,
  // and fill again.
  for (int round = 0; round < 3; ++round) {
    std::string block(64 * 1024, 'f');
    ::lseek(fd, 0, SEEK_END);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    block.resize(512);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::fsync(fd);
  }
  ::close(fd);
}

void Mount::Unfill() const { ::unlink((path() + "/filler").c_str()); }

}  // namespace test
