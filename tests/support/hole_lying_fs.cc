// A FUSE file system whose hole reports lie, as a FUSE or NFS server's
// SEEK_DATA and SEEK_HOLE answers can: reads give every file's data in
// full, 256 KiB of bytes that are never zero, while
//
//   backwards  reports a hole every 64 KiB, and data before the offset
//              asked about (SEEK_DATA always answers 0)
//   stalls     reports the data's end where it starts (SEEK_HOLE answers
//              the offset asked about)
//   dense      reports its first half as a hole, though its blocks say it
//              has none
//
// Usage: hole_lying_fs MOUNTPOINT (returns once mounted; unmount to stop it).
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr off_t kSize = 256 << 10;
const char* const kFiles[] = {"backwards", "stalls", "dense"};

int Find(const char* path) {
  for (int i = 0; i < 3; ++i) {
    if (path[0] == '/' && strcmp(path + 1, kFiles[i]) == 0) return i;
  }
  return -1;
}

int GetAttr(const char* path, struct stat* info, struct fuse_file_info*) {
  memset(info, 0, sizeof *info);
  if (strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
    return 0;
  }
  int file = Find(path);
  if (file < 0) return -ENOENT;
  info->st_mode = S_IFREG | 0644;
  info->st_nlink = 1;
  info->st_size = kSize;
  // Only the dense file's blocks cover its size; the others look sparse.
  info->st_blocks = file == 2 ? kSize / 512 : 0;
  info->st_mtim.tv_sec = 1700000000;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const char* name : kFiles) fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, struct fuse_file_info* info) {
  if (Find(path) < 0) return -ENOENT;
  return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

int Read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  if (offset >= kSize) return 0;
  size_t count = std::min<size_t>(size, static_cast<size_t>(kSize - offset));
  for (size_t i = 0; i < count; ++i) {
    buffer[i] = static_cast<char>((offset + static_cast<off_t>(i)) % 251 + 1);
  }
  return static_cast<int>(count);
}

off_t Lseek(const char* path, off_t offset, int whence, struct fuse_file_info*) {
  int file = Find(path);
  if (file < 0) return -ENOENT;
  if (whence != SEEK_DATA && whence != SEEK_HOLE) return -EINVAL;
  if (offset >= kSize) return -ENXIO;
  switch (file) {
    case 0: return whence == SEEK_DATA ? 0 : std::min<off_t>(offset + (64 << 10), kSize);
    case 1: return offset;
    default:
      if (whence == SEEK_DATA) return std::max<off_t>(offset, kSize / 2);
      return kSize;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct fuse_operations operations = {};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  operations.lseek = Lseek;
  char* args[] = {argv[0], argv[1], const_cast<char*>("-o"), const_cast<char*>("ro"), nullptr};
  return fuse_main(4, args, &operations, nullptr);
}
