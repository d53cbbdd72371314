#pragma once
// Where the chat sits relative to the mascot, and when the app itself last
// moved it. Held in memory for the run; each field behind its own lock.
#include <chrono>
#include <mutex>
#include <optional>

#include "windows/placement.h"

namespace kavo::windows {

using Clock = std::chrono::steady_clock;

// A chat move within this long after our own placement is our own.
inline constexpr std::chrono::milliseconds kOwnMoveWindow{300};

class ChatPlacement {
 public:
  std::optional<Clock::time_point> last_placed() const;
  void set_last_placed(Clock::time_point at);
  Point offset() const;
  void set_offset(Point offset);

 private:
  mutable std::mutex placed_mutex_;
  std::optional<Clock::time_point> last_placed_;
  mutable std::mutex offset_mutex_;
  Point offset_;
};

// Strictly less than 300 ms since our placement; a clock reading earlier counts as no time.
bool is_own_move(std::optional<Clock::time_point> last_placed, Clock::time_point now);

}  // namespace kavo::windows
