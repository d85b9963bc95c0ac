/*
 * Mounts a size-limited tmpfs over the TempDir's directory and records success, so the destructor
 * unmounts only what was mounted.
 */
#include "support/tmpfs.h"

#include <sys/mount.h>

namespace test {

Tmpfs::Tmpfs(long bytes) {
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     options.c_str()) == 0;
}

Tmpfs::~Tmpfs() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace test
