#pragma once
// The Hold-K hook on an X11 desktop: K is grabbed on the root window (with
// every lock-modifier variant, with and without Shift) while the hook is on,
// taps and interrupting keys are replayed with XTest while K is not grabbed, so
// our own replays never come back to us. In a Wayland session it refuses to
// start: it would see only the keys of X11 windows.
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
  void send(const HookAction& action) override;
  void wake() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The driver of this process (created on first use, never destroyed).
HookDriver& process_hook_driver();

}  // namespace kavo::hotkey
