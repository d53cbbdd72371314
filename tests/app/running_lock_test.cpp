/*
 * Checks that a lock held elsewhere delays the app without stopping it, and that a later try
 * succeeds.
 */
#include "app/running_lock.h"

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace app = kavo::app;
namespace platform = kavo::platform;

TEST(RunningLock, BusyFileIsRetriedThenTheAppGoesOnWithoutIt) {
  kavo::testing::TempDir dir;
  platform::FileLock other;
  std::string error;
  ASSERT_EQ(other.try_lock(dir.path() / app::kRunningLockFile, platform::FileLock::Kind::Exclusive, error),
            platform::FileLock::Result::Granted);
  auto start = std::chrono::steady_clock::now();
  app::take_running_lock(dir.path());
  EXPECT_FALSE(app::running_lock_held());
  // The lock stays taken throughout, so the tries run out only after 40 * 25 = 1000 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40 * 25));

  other.release();
  app::take_running_lock(dir.path());
  EXPECT_TRUE(app::running_lock_held());
  // A shared probe gets Busy, so the lock now held is exclusive.
  EXPECT_EQ(platform::FileLock::probe(dir.path() / app::kRunningLockFile, platform::FileLock::Kind::Shared, error),
            platform::FileLock::Result::Busy);
}
