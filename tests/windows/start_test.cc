// What every Windows program that links the platform has in place before
// main: no dialog box may stop a batch file.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(StartTest, ErrorDialogsAreOff) {
  const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
  EXPECT_EQ(GetErrorMode() & wanted, wanted);
}

}  // namespace
