#pragma once
// A hook driver without a desktop: the test decides what installing reports and
// how often another program holds K, reads the replays it was asked for and
// sets the hook clock.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkey/hook_driver.h"

namespace kavo::testing {

class FakeHookDriver : public hotkey::HookDriver {
 public:
  enum class Install { Succeed, Fail, Hang };

  ~FakeHookDriver() override { stop_threads(); }

  std::atomic<uint64_t> clock{0};
  std::atomic<Install> install{Install::Succeed};
  std::atomic<int> runs{0};
  std::atomic<int> key_taken_for{0};  // check_key refuses this many times more
  std::atomic<bool> key_down{false};  // and says that K is held down meanwhile
  std::atomic<int> key_checks{0};

  uint64_t now_ms() override { return clock.load(); }
  tl::expected<void, std::string> check_key() override {
    ++key_checks;
    if (key_taken_for.load() <= 0) return {};
    --key_taken_for;
    return tl::unexpected(std::string(key_down.load() ? hotkey::kKeyHeldError : hotkey::kKeyTakenError));
  }
  // Ends the timer threads before what their callbacks reach goes away.
  void stop() { stop_threads(); }

  std::vector<hotkey::HookAction> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 protected:
  void run_hook(const hotkey::HookReport& report) override {
    ++runs;
    switch (install.load()) {
      case Install::Succeed:
        report({});
        return;
      case Install::Fail:
        report(tl::unexpected(std::string("XOpenDisplay: cannot open display ':99'")));
        return;
      case Install::Hang:
        while (!stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
    }
  }
  void send(const hotkey::HookAction& action) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(action);
  }

 private:
  std::mutex mutex_;
  std::vector<hotkey::HookAction> sent_;
};

}  // namespace kavo::testing
