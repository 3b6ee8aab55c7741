#pragma once
// Tests that need a service (sound server, session bus, keyring) skip with a reason when it is
// missing, except under CI=true, where the test services guarantee it and a skip is a failure.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace welm::test {
inline bool runningUnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}
}  // namespace welm::test

#define WELM_REQUIRE_SERVICE(available, reason)                                   \
  do {                                                                            \
    if (!(available)) {                                                           \
      if (::welm::test::runningUnderCI()) FAIL() << "service missing: " << reason; \
      GTEST_SKIP() << "service missing: " << reason;                              \
    }                                                                             \
  } while (0)
