#pragma once
// Catching X protocol errors of one request batch on the calling thread: Xlib's
// default handler would end the process on a refused grab.
#include <X11/Xlib.h>

namespace kavo::hotkey {

// While one lives on this thread, errors that this thread's XSync reads are
// recorded instead of ending the process. Installs the process handler once.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Flushes with XSync and answers the first error code seen (Success when none).
  int sync();

 private:
  Display* display_;
  int* previous_;
  int code_ = Success;
};

}  // namespace kavo::hotkey
