#pragma once
// The Hold-K hook on an X11 desktop: K is grabbed on the root window (with
// every lock-modifier variant, with and without Shift) in the X server's
// synchronous mode while the hook is on. A press of K then holds the keyboard's
// events back until the hook decides from the keyboards' raw events: a tap or a
// key typed over K lets the press go on to the focused window in its place, the
// keys behind it in their order; a hold keeps K. Nothing is synthesised, so what
// the user typed arrives as typed. In a Wayland session it refuses to start: it
// would see only the keys of X11 windows.
#include <memory>
#include <string>

#include "hotkey/hook_driver.h"

namespace kavo::hotkey {

class X11HookDriver : public HookDriver {
 public:
  // `display_name` empty: $DISPLAY.
  explicit X11HookDriver(std::string display_name = {});
  ~X11HookDriver() override;

  // Asks the hook thread to grab K (and let go again unless the hook is on).
  tl::expected<void, std::string> check_key() override;

 protected:
  void run_hook(const HookReport& report) override;
  void wake() override;
  bool times_holds() const override { return true; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The driver of this process (created on first use, never destroyed).
HookDriver& process_hook_driver();

}  // namespace kavo::hotkey
