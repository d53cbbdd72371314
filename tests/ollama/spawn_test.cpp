/*
 * Runs real shell and coreutils programs through spawn and run_capture, and judges the launcher by
 * what the children print and how they end. run_capture serves the tests that compare output,
 * while spawn returns a child object for the tests that wait, time out or terminate. Several tests
 * first change the test process itself, by setting variables or opening descriptors, because
 * inheritance can only be seen against something there to inherit. The scripts need /proc and
 * /dev/fd.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

using namespace kavo::platform;
using namespace std::chrono_literals;

TEST(Spawn, ArgumentsEnvironmentAndStreams) {
  ::setenv("KAVO_SPAWN_INHERITED", "yes", 1);
  ::setenv("KAVO_SPAWN_REMOVED", "no", 1);
  SpawnOptions o;
  // The "sh" after the script becomes $0, so the last argument arrives as $1 and must not be split
  // or run. ${NAME-unset} prints "unset" only for a variable that is absent; one set to empty
  // would print nothing.
  o.argv = {"sh", "-c", "echo \"$1|$KAVO_SPAWN_INHERITED|$KAVO_SPAWN_SET|${KAVO_SPAWN_REMOVED-unset}\"", "sh",
            "a b;$(x)"};
  o.env = {{"KAVO_SPAWN_SET", "set"}, {"KAVO_SPAWN_REMOVED", std::nullopt}};
  auto r = run_capture(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b;$(x)|yes|set|unset\n");
  EXPECT_TRUE(r->status.success());
}

TEST(Spawn, NoDescriptorLeaksAndOwnProcessGroup) {
  std::string probe = "/tmp/kavo-leak-probe-" + std::to_string(::getpid());
  int fd = ::open(probe.c_str(), O_RDWR | O_CREAT, 0600);  // deliberately without close-on-exec
  SpawnOptions o;
  o.argv = {"sh", "-c", "ls -l /proc/self/fd; cat /proc/self/stat"};
  auto r = run_capture(o);
  ::close(fd);
  ::unlink(probe.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.find("kavo-leak-probe"), std::string::npos) << r->out;
  // Field 5 of the stat line is the process group.
  std::istringstream stat(r->out.substr(r->out.rfind(") ") + 2));
  // The command name in the stat line may hold spaces or brackets, so counting starts after the
  // last ") ", where field 3, the state, comes first.
  std::string state, ppid, pgrp;
  stat >> state >> ppid >> pgrp;
  EXPECT_NE(std::stoi(pgrp), ::getpgrp());
}

TEST(Spawn, ExitStatusTexts) {
  EXPECT_EQ((ExitStatus{false, 2}).text(), "exit code: 2");
  // As an int this value is negative; the text shows its 32 bits in hex, while the small code
  // above stays decimal.
  EXPECT_EQ((ExitStatus{false, static_cast<int>(0xC0000005u)}).text(), "exit code: 0xc0000005");
  EXPECT_EQ((ExitStatus{true, 9}).text(), "signal: 9");
  SpawnOptions o;
  o.argv = {"sh", "-c", "exit 7"};
  auto c = spawn(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->wait().code, 7);
  EXPECT_FALSE(spawn({{"/definitely/not/here"}}));
  EXPECT_EQ(quoted("C:\\a \"b\"\t\x01"), "\"C:\\\\a \\\"b\\\"\\t\\u{1}\"");
}

TEST(Spawn, WaitTimeoutTerminateAndNoZombies) {
  SpawnOptions o;
  o.argv = {"sleep", "30"};
  auto c = spawn(o);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->wait_for(50ms));
  auto s = c->terminate(1s);
  EXPECT_TRUE(s.signaled);
  EXPECT_EQ(s.code, SIGTERM);

  pid_t dropped;
  {
    SpawnOptions quick;
    quick.argv = {"true"};
    auto child = spawn(quick);
    dropped = child->pid();
  }  // dropped without waiting: reaped in the background
  // Signal 0 also succeeds on a zombie, so the loop ends early only once the child has been
  // reaped, not merely exited.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (::kill(dropped, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(dropped, 0), 0);
}

TEST(Spawn, KeptDescriptorsAreTheOnlyOnesBeyondTheStandardStreams) {
  // Two pipes holding "A" and "B", handed over with their numbers swapped: a
  // later dup2 must not overwrite a source still to come.
  int a[2], b[2];
  ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
  ASSERT_EQ(::write(a[1], "A", 1), 1);
  ASSERT_EQ(::write(b[1], "B", 1), 1);
  ::close(a[1]);
  ::close(b[1]);
  // F_DUPFD picks the lowest free number from 40 up, which the script's scan of 3 to 45 covers.
  int leaked = ::fcntl(0, F_DUPFD, 40);  // deliberately without close-on-exec
  SpawnOptions o;
  o.argv = {"sh",
            "-c",
            "cat /dev/fd/$1 /dev/fd/$2; for fd in $(seq 3 45); do [ -e /proc/$$/fd/$fd ] && printf ' %s' $fd; done",
            "sh",
            std::to_string(a[0]),
            std::to_string(b[0])};
  // With a[0] = 3 and b[0] = 5, the child reads B from 3 and A from 5, so it prints "BA 3 5".
  o.keep_fds = {{a[0], b[0]}, {b[0], a[0]}};
  auto r = run_capture(o);
  ::close(leaked);
  ASSERT_TRUE(r);
  auto [lo, hi] = std::minmax(a[0], b[0]);
  EXPECT_EQ(r->out, "BA " + std::to_string(lo) + " " + std::to_string(hi)) << r->err;

  o.keep_fds = {{a[0], 2}};
  EXPECT_EQ(spawn(o).error(), std::strerror(EINVAL)) << "the standard streams are not for keeping";
  ::close(a[0]);
  ::close(b[0]);
}

TEST(Spawn, WaitThatCannotWaitIsAnError) {
  SpawnOptions o;
  o.argv = {"true"};
  auto c = spawn(o);
  ASSERT_TRUE(c);
  int raw;
  ASSERT_EQ(::waitpid(c->pid(), &raw, 0), c->pid());  // reaped behind the Child's back
  // The direct waitpid took the only exit status there was, so the kernel answers ECHILD here.
  auto s = c->wait_checked();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), std::strerror(ECHILD));
}
