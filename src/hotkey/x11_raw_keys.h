#pragma once
// Key events read from the keyboards themselves (XInput 2 raw events), which
// arrive while a grab holds the keyboard's delivered events back. They let the
// hook decide a held K before the events queued behind it are let go.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kavo::hotkey {

// Whether X server time `a` comes before `b` (the 32-bit clock wraps).
inline bool time_before(Time a, Time b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)) < 0; }

struct RawKey {
  Time time = 0;  // the X server's time of the event, as in the delivered one
  KeyCode code = 0;
  bool down = false;
};

class RawKeys {
 public:
  // Asks the X server for XInput 2.2; an error text when it has none.
  std::optional<std::string> init(Display* display);
  // Raw events of every keyboard on `root` while `on`; off forgets what was read.
  void select(Window root, bool on);
  // Takes a raw key event of a physical or virtual keyboard (not a master's copy)
  // into the log; false for any other event.
  bool take(XEvent& event);

  bool empty() const { return log_.empty(); }
  RawKey pop();
  // Forgets the raw events up to and including the one that `delivered` (an event
  // the grab delivered) was made from, or, for a repeat, which has no raw twin,
  // those no later than it.
  void drop_through(const XKeyEvent& delivered);

 private:
  static constexpr size_t kMaxLog = 512;  // keys typed while the hook thread lags
  Display* display_ = nullptr;
  int opcode_ = 0;
  bool selected_ = false;
  std::deque<RawKey> log_;
};

}  // namespace kavo::hotkey
