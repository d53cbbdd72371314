// Detached starts: own session, /dev/null streams, no inherited descriptors,
// and every child reaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "listener/process_support.h"
#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace kavo::listener {
namespace {

platform::SpawnOptions detached(std::vector<std::string> argv) { return {.argv = std::move(argv), .detach = true}; }

// The child inspects itself through /proc and writes one line per property. A property that does
// not hold changes or drops its line, so comparing the whole list catches each failure.
TEST(Detached, ChildHasItsOwnSessionNullStreamsAndNoInheritedDescriptors) {
  testing::TempDir dir;
  auto marker = dir.path() / "child.txt";
  // A descriptor deliberately left open across exec, as a careless library would.
  int leaky = ::open("/dev/null", O_RDONLY);
  // The copy made by dup2 is not close-on-exec, and its fixed number gives the script a known
  // descriptor to look for.
  ASSERT_GE(::dup2(leaky, 7), 0);
  ::close(leaky);
  // Field 6 of the stat file is the session id; it equals the shell's own pid only when the shell
  // leads its session.
  std::string script =
      "{ [ -e /proc/self/fd/7 ] && echo leaked || echo no-leak;"
      "  [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && echo null-stdin;"
      "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session; } > '" +
      marker.string() + "'";
  auto child = platform::spawn(detached({"/bin/sh", "-c", script}));
  ::close(7);
  ASSERT_TRUE(child);
  auto outcome = child->wait_checked();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(testing::read_lines(marker), (std::vector<std::string>{"no-leak", "null-stdin", "own-session"}));
}

TEST(Detached, ExitStatusIsDescribed) {
  auto child = platform::spawn(detached({"/bin/sh", "-c", "exit 3"}));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait_checked().value().text(), "exit code: 3");
  auto killed = platform::spawn(detached({"/bin/sh", "-c", "kill -9 $$"}));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->wait_checked().value().text(), "signal: 9");
}

TEST(Detached, ChildrenLeftForLaterAreReapedByTheLoop) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output copied from the test process.
  if (pid == 0) ::_exit(0);
  ASSERT_GT(pid, 0);
  platform::reap_later(pid);
  // Here reaping happens only when reap_finished() is called, so the condition calls it on each
  // poll.
  EXPECT_TRUE(testing::eventually([] {
    platform::reap_finished();
    return testing::children_of(::getpid()) == 0;
  }));
  auto background = platform::spawn(detached({"/bin/true"}));
  ASSERT_TRUE(background);
  // Overwriting the result destroys the child handle without a wait, and this time the test makes
  // no reaping call.
  background = tl::unexpected(std::string("dropped"));  // reaped in the background
  EXPECT_TRUE(testing::eventually([] { return testing::children_of(::getpid()) == 0; }));
}

}  // namespace
}  // namespace kavo::listener
