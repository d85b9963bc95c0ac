// The one way a test says it cannot run here (no root, a tool, a module or
// a file system missing). CI sets TANDREL_NO_SKIPS=1: there such a test
// fails instead, unless tests/allowed-skips lets it skip in this build and
// says why, so that a change of runner cannot quietly drop coverage.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test {

// Whether tests/allowed-skips (read from `file`) lets test `name` skip in
// build `run`: a line "RUN | TEST | REASON", RUN and TEST shell patterns,
// REASON not empty; a line that starts with '#' is a comment.
bool SkipAllowedBy(const std::string& file, const std::string& run, const std::string& name);

// Whether a skip of the running test is to fail it instead.
bool SkipFails();

}  // namespace test

// Ends the test (it returns from the calling function) as skipped, or as
// failed where every test must run.
#define TANDREL_SKIP(reason)                                                   \
  do {                                                                         \
    if (::test::SkipFails()) {                                                 \
      GTEST_FAIL() << "cannot run here (TANDREL_NO_SKIPS=1): " << (reason);    \
    } else {                                                                   \
      GTEST_SKIP() << (reason);                                                \
    }                                                                          \
  } while (false)
