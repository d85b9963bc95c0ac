// Environment variables set or removed for the life of a scope, then put
// back; and the time-zone rules reloaded to match, the C library's and the
// offset that the platform keeps for a run.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/timezone.h"

namespace test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    Retime();
  }

  // A null value removes the variable.
  ScopedEnv& Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value != nullptr) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
    Retime();
    return *this;
  }

 private:
  static void Retime() {
    ::tzset();
    posix::ForgetUtcOffset();
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test
