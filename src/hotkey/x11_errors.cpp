/*
 * Routes X errors to the innermost trap of the current thread through a thread-local pointer; with
 * no trap set they are logged and the program goes on.
 */
#include "hotkey/x11_errors.h"

#include <mutex>

#include "host/log.h"

namespace kavo::hotkey {

namespace {

thread_local int* t_trap = nullptr;

int on_x_error(Display* display, XErrorEvent* e) {
  if (t_trap) {
    if (*t_trap == Success) *t_trap = e->error_code;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(display, e->error_code, text, sizeof text);
  kavo::log::get("kavo::hotkey::platform")->warn("X error {} on request {}", text, static_cast<int>(e->request_code));
  return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), previous_(t_trap) {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(on_x_error); });
  XSync(display_, False);  // errors of earlier requests are not ours
  t_trap = &code_;
}

X11ErrorTrap::~X11ErrorTrap() {
  // Errors of requests still under way must arrive while t_trap points at code_; only then does
  // the outer trap take over again.
  XSync(display_, False);
  t_trap = previous_;
}

int X11ErrorTrap::sync() {
  XSync(display_, False);
  return code_;
}

}  // namespace kavo::hotkey
