/*
 * Runs the loop while another thread requests exits: the callback vetoes the one without a code,
 * so run() returns 7.
 */
#include "host/plain_loop.h"

#include <gtest/gtest.h>
#include <thread>

using namespace kavo::host;

TEST(PlainLoop, ImplicitExitsAreVetoedExplicitOnesEndTheLoop) {
  // Returning true vetoes the exit.
  PlainLoop loop([](std::optional<int> code) { return !code.has_value(); });
  std::thread other([&] {
    loop.request_implicit_exit();
    loop.request_exit(7);
  });
  EXPECT_EQ(loop.run(), 7);
  other.join();
}
