#pragma once
// Whether another X client holds a grab of a key: a test waits for a hook's
// grab of K to be in place (or gone) instead of sleeping for it. The probe
// tries the grab itself and lets go at once; a hook that tries in that instant
// is refused and tries again on its next turn.
#include <string>

#include "hotkey/x11_errors.h"

// X11 last: its macros (None, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kavo::testing {

inline bool key_grabbed(const std::string& display_name, KeySym key) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  Window root = DefaultRootWindow(display);
  KeyCode code = XKeysymToKeycode(display, key);
  bool taken;
  {
    hotkey::X11ErrorTrap trap(display);
    XGrabKey(display, code, 0, root, False, GrabModeAsync, GrabModeAsync);
    taken = trap.sync() == BadAccess;
    if (!taken) XUngrabKey(display, code, 0, root);
  }
  XCloseDisplay(display);
  return taken;
}

}  // namespace kavo::testing
