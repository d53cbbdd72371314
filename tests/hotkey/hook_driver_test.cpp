// Starting the hook, its retries, the timer thread and the callback's locking.
#include "hotkey/hook_driver.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "hotkey/fake_hook_driver.h"

namespace kavo::hotkey {
namespace {

using testing::FakeHookDriver;

constexpr uint32_t kK = 45;

// Counts summons and checks that the record's mutex is free while the callback runs.
struct Summons {
  // The same record the hook state uses, so the callback probes the mutex that the driver's code
  // locks.
  std::shared_ptr<HookShared> shared;
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  bool lock_was_free = true;

  SummonCallback callback() {
    return [this] {
      // A failed try_lock means the record was locked while the callback ran; a callback that
      // needed that lock itself would then deadlock.
      bool free = shared->mutex.try_lock();
      if (free) shared->mutex.unlock();
      std::lock_guard lock(mutex);
      // Once false it stays false, so a single call made under the lock fails the test even if
      // later calls are fine.
      lock_was_free = lock_was_free && free;
      ++count;
      cv.notify_all();
    };
  }
  // Returns as soon as n summons have been counted, or false after 30 seconds, so a missing
  // summons fails the test and does not hang it.
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return count >= n; });
  }
};

TEST(StartHook, SecondStartOnAStartedStateDoesNothing) {
  FakeHookDriver driver;
  HookState state;
  ASSERT_TRUE(start_hook(
      state, [] {}, driver));
  EXPECT_TRUE(state.started);
  ASSERT_TRUE(start_hook(
      state, [] {}, driver));
  // Both calls report success, but the hook ran once: the started flag makes the second call
  // return early.
  EXPECT_EQ(driver.runs.load(), 1);
}

TEST(StartHook, FailedInstallIsReportedAgainOnRetry) {
  FakeHookDriver driver;
  driver.install = FakeHookDriver::Install::Fail;
  HookState state;
  auto first = start_hook(
      state, [] {}, driver);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "XOpenDisplay: cannot open display ':99'");
  EXPECT_FALSE(state.started);

  // A retry must not claim success without a working hook.
  auto second = start_hook(
      state, [] {}, driver);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "XOpenDisplay: cannot open display ':99'");
  EXPECT_FALSE(state.started);
  // Each retry ran the hook anew, so the second error is a fresh result and not a remembered one.
  EXPECT_EQ(driver.runs.load(), 2);

  driver.install = FakeHookDriver::Install::Succeed;
  EXPECT_TRUE(start_hook(
      state, [] {}, driver));
  EXPECT_TRUE(driver.installed());
}

// The fake hook keeps running without reporting. The retry must fail as well, and runs stays at 1
// because no second hook is launched beside the one still pending.
TEST(StartHook, SilentHookTimesOutAndStaysUnstarted) {
  FakeHookDriver driver;
  driver.install = FakeHookDriver::Install::Hang;
  HookState state;
  auto r = start_hook(
      state, [] {}, driver);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the keyboard hook did not report back");
  auto again = start_hook(
      state, [] {}, driver);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the keyboard hook did not report back");
  EXPECT_FALSE(state.started);
  EXPECT_EQ(driver.runs.load(), 1);
}

TEST(HookDriverEvents, NothingIsSwallowedBeforeTheHookIsInstalled) {
  FakeHookDriver driver;
  EXPECT_FALSE(driver.on_key_event({kK, true, true, false, false}));
}

// The third field of a key event tells press from release. A press at 100 released at 150 lasts 50
// ms and is replayed as a tap; one from 1000 to 1400 reaches the 400 ms threshold and summons.
TEST(HookDriverEvents, TapIsReplayedAndHoldFiresWithTheLockFree) {
  FakeHookDriver driver;
  HookState state;
  Summons summons{state.shared};
  ASSERT_TRUE(start_hook(state, summons.callback(), driver));
  state.shared->enable();

  driver.clock = 100;
  EXPECT_TRUE(driver.on_key_event({kK, true, true, false, false}));
  driver.clock = 150;
  EXPECT_TRUE(driver.on_key_event({kK, true, false, false, false}));
  // K was swallowed on press and release, so this replay is what gives the tap back to the program
  // being typed in.
  EXPECT_EQ(driver.sent(), (std::vector<HookAction>{{ActionKind::Tap, kK}}));

  driver.clock = 1000;
  EXPECT_TRUE(driver.on_key_event({kK, true, true, false, false}));
  driver.clock = 1400;
  // A repeated press while K is still down, arriving exactly at the threshold. It is swallowed
  // like the first.
  EXPECT_TRUE(driver.on_key_event({kK, true, true, false, false}));
  ASSERT_TRUE(summons.wait_for(1));
  EXPECT_TRUE(driver.on_key_event({kK, true, false, false, false}));
  EXPECT_EQ(summons.count, 1);
  EXPECT_TRUE(summons.lock_was_free);
}

// No key event follows the press until the summons has come, so the timer thread alone must notice
// that the threshold has passed.
TEST(HookDriverTimer, FiresWhileKIsHeldWithTheLockFree) {
  FakeHookDriver driver;
  HookState state;
  Summons summons{state.shared};
  ASSERT_TRUE(start_hook(state, summons.callback(), driver));
  state.shared->enable();
  driver.clock = 0;
  ASSERT_TRUE(driver.on_key_event({kK, true, true, false, false}));
  driver.clock = 399;
  // The hook clock stands one millisecond short of the threshold; the real sleep gives the timer
  // thread time to look and wrongly fire.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(summons.count, 0);
  driver.clock = 400;
  ASSERT_TRUE(summons.wait_for(1));
  EXPECT_TRUE(summons.lock_was_free);
  // The release that follows is swallowed and fires nothing more.
  EXPECT_TRUE(driver.on_key_event({kK, true, false, false, false}));
  // Leaves time for a surplus summons to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(summons.count, 1);
}

}  // namespace
}  // namespace kavo::hotkey
