/*
 * Keeps a short log of key events read straight from the keyboards, so that a caller can look
 * ahead of what a grab delivers. After init has found the extension and select has turned the
 * events on, take feeds the log one X event at a time, pop hands out the oldest key, and
 * drop_through brings the log level with a delivered event.
 */
#include "hotkey/x11_raw_keys.h"

#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace kavo::hotkey {

std::optional<std::string> RawKeys::init(Display* display) {
  display_ = display;
  int event, error;
  int major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
    return "XInput: the X server has no XInput 2.2";
  return std::nullopt;
}

void RawKeys::select(Window root, bool on) {
  if (on == selected_) return;
  // Left all zero when turning off: selecting an empty mask ends the raw events.
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) {
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
  }
  XIEventMask selection{XIAllDevices, static_cast<int>(sizeof mask), mask};
  XISelectEvents(display_, root, &selection, 1);
  selected_ = on;
  if (!on) log_.clear();
}

bool RawKeys::take(XEvent& event) {
  XGenericEventCookie& cookie = event.xcookie;
  if (event.type != GenericEvent || cookie.extension != opcode_) return false;
  if (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease) return false;
  if (!XGetEventData(display_, &cookie)) return true;
  const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
  // A master keyboard repeats its devices' events (and not while grabbed): the
  // devices' own are the complete stream.
  if (selected_ && raw->deviceid == raw->sourceid) {
    // A full log loses its oldest key, not the new one.
    if (log_.size() == kMaxLog) log_.pop_front();
    log_.push_back({raw->time, static_cast<KeyCode>(raw->detail), cookie.evtype == XI_RawKeyPress});
  }
  XFreeEventData(display_, &cookie);
  return true;
}

// The log must not be empty: check empty() first.
RawKey RawKeys::pop() {
  RawKey key = log_.front();
  log_.pop_front();
  return key;
}

void RawKeys::drop_through(const XKeyEvent& delivered) {
  bool down = delivered.type == KeyPress;
  // With the presses of A, B and C logged and B's press delivered, A and B go and C stays.
  auto twin = std::find_if(log_.begin(), log_.end(), [&](const RawKey& r) {
    return r.code == delivered.keycode && r.down == down && r.time == delivered.time;
  });
  if (twin != log_.end()) {
    log_.erase(log_.begin(), twin + 1);
    return;
  }
  // A repeat: what came before it in time is behind it too.
  while (!log_.empty() && !time_before(delivered.time, log_.front().time)) log_.pop_front();
}

}  // namespace kavo::hotkey
