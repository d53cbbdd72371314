/*
 * Holds the chat's offset and the time of the app's last chat move under separate mutexes, so a
 * reader can see one updated before the other.
 */
#include "windows/chat_placement.h"

namespace kavo::windows {

std::optional<Clock::time_point> ChatPlacement::last_placed() const {
  std::lock_guard lock(placed_mutex_);
  return last_placed_;
}

void ChatPlacement::set_last_placed(Clock::time_point at) {
  std::lock_guard lock(placed_mutex_);
  last_placed_ = at;
}

Point ChatPlacement::offset() const {
  std::lock_guard lock(offset_mutex_);
  return offset_;
}

void ChatPlacement::set_offset(Point offset) {
  std::lock_guard lock(offset_mutex_);
  offset_ = offset;
}

bool is_own_move(std::optional<Clock::time_point> last_placed, Clock::time_point now) {
  // With no placement recorded yet, a move does not count as the app's own.
  if (!last_placed) return false;
  if (now < *last_placed) return true;
  return now - *last_placed < kOwnMoveWindow;
}

}  // namespace kavo::windows
