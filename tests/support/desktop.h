#pragma once
// A desktop tool a test needs (Xvfb, xdotool, PulseAudio, espeak-ng) that
// cannot start: deps.sh installs every one of them, so that is a broken install
// and the test fails rather than skips.
#include <gtest/gtest.h>

// Ends the current test (or its SetUp) as failed; `why` is streamed.
#define KAVO_DESKTOP_MISSING(why) GTEST_FAIL() << why
