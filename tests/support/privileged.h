// Tests that need root (mounting, loop devices, another user, sysctl) skip
// where the machine refuses. A machine that must run them all sets
// TANDREL_REQUIRE_PRIVILEGED=1, and such a refusal then fails the test, so
// that a change of runner cannot quietly drop the real-fault coverage.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace test {

inline bool PrivilegeRequired() {
  const char* value = std::getenv("TANDREL_REQUIRE_PRIVILEGED");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace test

// Ends the test (it returns from the calling function) for want of privilege.
#define TANDREL_SKIP_WITHOUT_PRIVILEGE(reason)                                            \
  do {                                                                                    \
    if (::test::PrivilegeRequired()) {                                                    \
      GTEST_FAIL() << "needs privilege (TANDREL_REQUIRE_PRIVILEGED=1): " << (reason);     \
    } else {                                                                              \
      GTEST_SKIP() << "needs privilege: " << (reason);                                    \
    }                                                                                     \
  } while (false)
