/*
 * Checks how launch arguments select the mode and how a fatal error ends the process.
 */
#include "app/modes.h"

#include <gtest/gtest.h>

using namespace kavo::app;

TEST(LaunchMode, ArgumentRules) {
  struct Case {
    std::vector<std::string> args;
    bool listener;
    bool summon;
  };
  // A flag counts only as a whole argument in exact case, at any position. With both flags the
  // listener wins and summon stays false.
  const Case cases[] = {
      {{}, false, false},
      {{"--summon"}, false, true},
      {{"x", "--summon", "y"}, false, true},
      {{"--summon-listener"}, true, false},
      {{"--summon-listener", "--summon"}, true, false},
      {{"--summon", "--summon-listener"}, true, false},
      {{"--SUMMON"}, false, false},
      {{"--summon=1"}, false, false},
      {{"-summon"}, false, false},
      {{"--summon-listener=yes"}, false, false},
      {{"--summon "}, false, false},
  };
  for (const auto& c : cases) {
    auto m = parse_launch_mode(c.args);
    EXPECT_EQ(m.listener, c.listener) << ::testing::PrintToString(c.args);
    EXPECT_EQ(m.summon, c.summon) << ::testing::PrintToString(c.args);
  }
}

TEST(LaunchMode, FatalWritesTheMessageAndEndsNonZero) {
  // The call runs in a child process, so exit code 101 does not end the test run itself.
  EXPECT_EXIT(fatal("HTTP client for Ollama", "no TLS"), ::testing::ExitedWithCode(101),
              "HTTP client for Ollama: no TLS");
}
