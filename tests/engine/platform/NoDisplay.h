#pragma once
// What a screen test does when no window can be opened: skip on a machine
// without a display, but fail under CI (CI=true), where a skipped screen test
// would hide that nothing on screen was checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace moto::test {
inline bool underCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}
}  // namespace moto::test

#define SKIP_WITHOUT_DISPLAY(why)                                            \
  do {                                                                       \
    if (::moto::test::underCi()) FAIL() << "no display under CI: " << why;   \
    GTEST_SKIP() << why;                                                     \
  } while (0)
