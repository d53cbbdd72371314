#pragma once
// A desktop tool a test needs (Xvfb, xdotool, PulseAudio, espeak-ng) that
// cannot start. Under ctest, which sets KAVO_REQUIRE_DESKTOP=1, that is a
// broken install and the test fails; a test binary run by hand without the
// tools skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kavo::testing {

inline bool desktop_required() {
  const char* v = std::getenv("KAVO_REQUIRE_DESKTOP");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace kavo::testing

// Ends the current test (or its SetUp) as failed or skipped; `why` is streamed.
#define KAVO_DESKTOP_MISSING(why)                         \
  do {                                                    \
    if (::kavo::testing::desktop_required())              \
      GTEST_FAIL() << why << " (KAVO_REQUIRE_DESKTOP=1)"; \
    else                                                  \
      GTEST_SKIP() << why;                                \
  } while (0)
