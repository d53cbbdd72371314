/*
 * Two acquisitions of one name within a single process play the first and second launch. The first
 * becomes primary and serves, the second hands over its arguments and directory, and releasing the
 * first frees the name again.
 */
#include "host/single_instance.h"

#include <future>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace kavo::host;

TEST(SingleInstance, SecondHandsItsLaunchToTheFirst) {
  kavo::testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto first = SingleInstance::acquire("test.instance");
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  std::promise<std::pair<std::vector<std::string>, std::string>> got;
  first->serve([&](std::vector<std::string> args, std::string cwd) { got.set_value({args, cwd}); });

  auto second = SingleInstance::acquire("test.instance");  // a new open file: the lock is refused
  ASSERT_EQ(second->role(), SingleInstance::Role::Secondary);
  EXPECT_TRUE(second->hand_over({"--summon", "x y"}, "/some/dir"));
  // Blocks until the serve callback has delivered the launch, so the checks below need no polling.
  auto launch = got.get_future().get();
  EXPECT_EQ(launch.first, (std::vector<std::string>{"--summon", "x y"}));
  EXPECT_EQ(launch.second, "/some/dir");

  first.reset();  // the lock goes with it
  EXPECT_EQ(SingleInstance::acquire("test.instance")->role(), SingleInstance::Role::Primary);
}
