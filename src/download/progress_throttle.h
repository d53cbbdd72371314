#pragma once
// Limits progress reports to one per interval; a report whose received count
// equals a known total always passes. The first report always passes.
#include <chrono>
#include <cstdint>
#include <optional>

namespace kavo::download {

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : interval_(interval), last_(Clock::now() - std::chrono::seconds(1)) {}

  // True when this report should be sent; remembers the time when it is.
  bool admit(uint64_t received, std::optional<uint64_t> total, Clock::time_point now = Clock::now()) {
    bool complete = total && received == *total;
    if (!complete && (now < last_ || now - last_ < interval_)) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::milliseconds interval_;
  Clock::time_point last_;
};

}  // namespace kavo::download
