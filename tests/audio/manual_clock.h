#pragma once
// A clock for the microphone's stall watch that moves only when the test moves
// it, and lets the test wait until the watch has looked at it. Its state is
// shared with the watch, so a capture thread that outlives the test is safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/mic.h"

namespace kavo::testing {

class ManualClock {
 public:
  // A watch on this clock that looks every millisecond.
  audio::StallWatch watch() const {
    return {audio::kStallLimit, std::chrono::milliseconds(1), [s = state_] { return s->read(); }};
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(state_->mutex);
    state_->now += by;
  }
  // True once the clock was read twice after this call: the first read may have
  // come before a move, so only the second proves the watch judged the new time.
  bool wait_for_two_looks(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(state_->mutex);
    const uint64_t target = state_->reads + 2;
    return state_->cv.wait_for(lock, limit, [&] { return state_->reads >= target; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::chrono::steady_clock::time_point now{};
    uint64_t reads = 0;
    std::chrono::steady_clock::time_point read() {
      std::lock_guard lock(mutex);
      ++reads;
      cv.notify_all();
      return now;
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavo::testing
