// A small tmpfs mounted over a fresh directory, for tests that need a file
// system that fills up or cannot clone. Unmounted at the end of its life.
#pragma once

#include <string>

#include "support/process.h"

namespace test {

class Tmpfs {
 public:
  // Mounts a tmpfs of `bytes`; mounted() is false where mounting is not
  // allowed, and the test should then skip.
  explicit Tmpfs(long bytes);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace test
