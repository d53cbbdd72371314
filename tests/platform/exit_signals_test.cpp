// SIGTERM, SIGINT and SIGHUP reach the pipe the event loop watches instead of
// ending the process.
#include "platform/exit_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kavo::platform {
namespace {

TEST(ExitSignals, EachSignalIsReadFromThePipeOnce) {
  auto fd = route_exit_signals();
  ASSERT_TRUE(fd) << fd.error();
  EXPECT_EQ(route_exit_signals(), fd) << "installed once per process";
  EXPECT_EQ(take_exit_signal(*fd), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ASSERT_EQ(std::raise(sig), 0);  // the handler has run when raise returns
    EXPECT_EQ(take_exit_signal(*fd), sig);
    EXPECT_EQ(take_exit_signal(*fd), 0);
  }
  // Two before the loop looks: one look sees the last.
  std::raise(SIGHUP);
  std::raise(SIGTERM);
  EXPECT_EQ(take_exit_signal(*fd), SIGTERM);
}

}  // namespace
}  // namespace kavo::platform
