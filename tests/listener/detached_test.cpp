// Detached starts: own session, /dev/null streams, no inherited descriptors,
// and every child reaped.
#include "listener/detached.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "listener/process_support.h"
#include "support/temp_dir.h"

namespace kavo::listener {
namespace {

TEST(Detached, ChildHasItsOwnSessionNullStreamsAndNoInheritedDescriptors) {
  testing::TempDir dir;
  auto marker = dir.path() / "child.txt";
  // A descriptor deliberately left open across exec, as a careless library would.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(::dup2(leaky, 7), 0);
  ::close(leaky);
  std::string script =
      "{ [ -e /proc/self/fd/7 ] && echo leaked || echo no-leak;"
      "  [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && echo null-stdin;"
      "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session; } > '" +
      marker.string() + "'";
  auto pid = spawn_detached("/bin/sh", {"-c", script});
  ::close(7);
  ASSERT_TRUE(pid);
  auto outcome = wait_for_exit(*pid);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "");
  EXPECT_EQ(testing::read_lines(marker), (std::vector<std::string>{"no-leak", "null-stdin", "own-session"}));
}

TEST(Detached, ExitStatusIsDescribed) {
  auto pid = spawn_detached("/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(pid);
  EXPECT_EQ(wait_for_exit(*pid).value(), "exit code: 3");
  auto killed = spawn_detached("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(wait_for_exit(*killed).value(), "killed by signal 9");
}

TEST(Detached, ChildrenLeftForLaterAreReapedByTheLoop) {
  auto pid = spawn_detached("/bin/true", {});
  ASSERT_TRUE(pid);
  reap_later(*pid);
  EXPECT_TRUE(testing::eventually([] {
    reap_finished();
    return testing::children_of(::getpid()) == 0;
  }));
  auto background = spawn_detached("/bin/true", {});
  ASSERT_TRUE(background);
  reap_in_background(*background);
  EXPECT_TRUE(testing::eventually([] { return testing::children_of(::getpid()) == 0; }));
}

}  // namespace
}  // namespace kavo::listener
