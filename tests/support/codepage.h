// The locale environment changed for the life of a scope, with the
// platform's code page read again to match, and both put back at the end,
// with the double-byte facts that the start steps derive from them.
// The platform reads the code page once per process, as Windows does, so a
// test that switches it inside its process must say so.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/codepage.h"
#include "support/double_byte.h"
#include "support/env.h"

namespace test {

class ScopedCodePage {
 public:
  ScopedCodePage() { env_.emplace(); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;
  ~ScopedCodePage() {
    env_.reset();
    posix::ReadAnsiCodePage();
  }

  // A null value removes the variable.
  ScopedCodePage& Set(const std::string& name, const char* value) {
    env_->Set(name, value);
    posix::ReadAnsiCodePage();
    return *this;
  }

 private:
  ScopedDoubleByte facts_;
  std::optional<ScopedEnv> env_;
};

}  // namespace test
