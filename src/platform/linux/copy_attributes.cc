// What a copy carries besides the data: the replaced file's owner, mode,
// ACL and extended attributes, and the source's times. No call is made
// that would change nothing, so that a file system without a permission
// model (FAT through FUSE refuses chmod) never fails a copy.
#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/copy_internal.h"

namespace copyfile {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

ssize_t List(const AttributeSource& file, char* names, size_t size) {
  return file.fd >= 0 ? posix::calls.flistxattr(file.fd, names, size)
                      : posix::calls.listxattr(file.path, names, size);
}

ssize_t Get(const AttributeSource& file, const char* name, void* value, size_t size) {
  return file.fd >= 0 ? posix::calls.fgetxattr(file.fd, name, value, size)
                      : posix::calls.getxattr(file.path, name, value, size);
}

// The names of a file's extended attributes, NUL after each; empty where
// the file system keeps none.
bool ListAttributes(const AttributeSource& file, std::string& names) {
  for (;;) {
    ssize_t size = List(file, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) size = 0;
    if (size <= 0) return size == 0;
    names.resize(static_cast<size_t>(size));
    size = List(file, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
}

bool GetAttribute(const AttributeSource& file, const char* name, std::string& value) {
  for (;;) {
    ssize_t size = Get(file, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    size = Get(file, name, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// What describes the old data rather than the file's place: the kernel
// would grant a replaced program's capabilities to the new bytes, and
// integrity hashes and overlay records would vouch for data that is gone.
bool DescribesOldData(const char* name) {
  return std::strcmp(name, "security.capability") == 0 ||
         std::strcmp(name, "security.ima") == 0 || std::strcmp(name, "security.evm") == 0 ||
         StartsWith(name, "trusted.overlay.") || std::strcmp(name, kUnfinishedMark) == 0;
}

// An access list of any kind: without it the file would be open to users
// it shut out.
bool IsAccessList(const char* name) {
  return std::strcmp(name, kAccessAcl) == 0 || std::strcmp(name, "system.nfs4_acl") == 0 ||
         std::strcmp(name, "system.cifs_acl") == 0;
}

// An attribute that only some file systems, or only a privileged process,
// can hold is left behind; an access list never is.
bool MayLeaveBehind(const char* name, int error) {
  if (IsAccessList(name)) return false;
  return error == ENOTSUP || error == EPERM || error == EACCES || error == ENOSPC ||
         error == E2BIG || error == ERANGE || error == EINVAL;
}

bool CopyAttributes(int temp, const AttributeSource& oldFile) {
  std::string names;
  if (!ListAttributes(oldFile, names)) return false;
  bool hasAcl = false;
  std::string value;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (DescribesOldData(name)) continue;
    if (std::strcmp(name, kAccessAcl) == 0) hasAcl = true;
    if (!GetAttribute(oldFile, name, value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      if (MayLeaveBehind(name, errno)) continue;
      return false;
    }
    if (posix::calls.fsetxattr(temp, name, value.data(), value.size(), 0) != 0 &&
        !MayLeaveBehind(name, errno)) {
      if (errno == ENOTSUP) errno = EPERM;
      return false;
    }
  }
  // A default ACL of the directory gave the new file an access ACL that the
  // replaced file did not have.
  if (!hasAcl && posix::calls.fremovexattr(temp, kAccessAcl) != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return false;
  }
  return true;
}

}  // namespace

bool HasOwnStickyBit(const AttributeSource& file, const struct stat& info) {
  if ((info.st_mode & S_ISVTX) == 0) return false;
  std::string mark;
  return !GetAttribute(file, kUnfinishedMark, mark) || mark == "1";
}

bool KeepAttributes(int temp, const AttributeSource& oldFile, const struct stat& old) {
  struct stat made;
  if (posix::calls.fstat(temp, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      posix::calls.fchown(temp, old.st_uid, old.st_gid) != 0) {
    return false;  // EPERM: only root gives a file to another owner
  }
  // Set-user and set-group bits are not carried onto new contents, as a
  // write by anyone but root clears them. A sticky bit is the user's own
  // unless it belongs to the mark of an unfinished copy, whose attribute
  // tells what the file had before. A change of owner cleared bits too, so
  // the mode is read again.
  if (posix::calls.fstat(temp, &made) != 0) return false;
  mode_t mode = (old.st_mode & 0777) | (HasOwnStickyBit(oldFile, old) ? S_ISVTX : 0);
  if ((made.st_mode & 07777) != mode && posix::calls.fchmod(temp, mode) != 0 &&
      errno != ENOSYS && errno != ENOTSUP) {
    return false;
  }
  return CopyAttributes(temp, oldFile);
}

namespace {

bool SameStamp(const struct stat& info, const struct stat& source) {
  if (info.st_mtim.tv_sec == source.st_mtim.tv_sec &&
      info.st_mtim.tv_nsec == source.st_mtim.tv_nsec) {
    return true;
  }
  // A file system that keeps times in steps of two seconds (FAT) keeps the
  // same stamp; any other difference (a time clamped to the file system's
  // range, or ignored) would make later runs copy again, or never.
  auto step = [](time_t seconds) { return seconds >= 0 ? seconds / 2 : (seconds - 1) / 2; };
  if (step(info.st_mtim.tv_sec) == step(source.st_mtim.tv_sec)) return true;
  errno = EDOM;
  return false;
}

}  // namespace

bool CarryTimes(int fd, const struct stat& source) {
  // Both times: some file systems (exFAT and FAT through FUSE) ignore a
  // last-write time set with the access time left out.
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (posix::calls.futimens(fd, times) != 0) return false;
  struct stat info;
  if (posix::calls.fstat(fd, &info) != 0) return false;
  return SameStamp(info, source);
}

bool CarryTimesAgain(int dir, const char* name, const struct stat& source) {
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (posix::calls.utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) != 0) return false;
  struct stat info;
  if (posix::calls.fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return SameStamp(info, source);
}

bool MarkUnfinished(int fd, mode_t mode, bool hadSticky) {
  // The attribute first: a bit without it is no mark, so a failure between
  // the two leaves an ordinary file, and nothing has been written yet.
  if (posix::calls.fsetxattr(fd, kUnfinishedMark, hadSticky ? "1" : "0", 1, 0) != 0) {
    return false;
  }
  auto undo = [fd](int error) {
    posix::calls.fremovexattr(fd, kUnfinishedMark);
    errno = error;
    return false;
  };
  struct stat info;
  if (posix::calls.fstat(fd, &info) != 0) return undo(errno);
  if ((info.st_mode & 07777) != (mode | S_ISVTX) &&
      posix::calls.fchmod(fd, mode | S_ISVTX) != 0) {
    return undo(errno);
  }
  if (posix::calls.fstat(fd, &info) != 0) return undo(errno);
  if ((info.st_mode & S_ISVTX) == 0) return undo(EDOM);
  return true;
}

bool ClearMark(int fd, mode_t current, mode_t mode) {
  // The bit goes before the attribute: an attribute left alone marks nothing.
  if ((current & 07777) != mode && posix::calls.fchmod(fd, mode) != 0) return false;
  if (posix::calls.fremovexattr(fd, kUnfinishedMark) != 0 && errno != ENODATA) return false;
  return true;
}

}  // namespace copyfile
