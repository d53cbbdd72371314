#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

using namespace kavo::platform;
using namespace std::chrono_literals;

TEST(Spawn, ArgumentsEnvironmentAndStreams) {
  ::setenv("KAVO_SPAWN_INHERITED", "yes", 1);
  ::setenv("KAVO_SPAWN_REMOVED", "no", 1);
  SpawnOptions o;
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
  std::string state, ppid, pgrp;
  stat >> state >> ppid >> pgrp;
  EXPECT_NE(std::stoi(pgrp), ::getpgrp());
}

TEST(Spawn, ExitStatusTexts) {
  EXPECT_EQ((ExitStatus{false, 2}).text(), "exit code: 2");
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
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(::kill(dropped, 0), 0);
}
