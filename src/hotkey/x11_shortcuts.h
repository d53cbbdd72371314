#pragma once
// Global shortcuts on X11: XGrabKey on the root window for every lock-modifier
// variant, served by a thread with its own connection. Refused in a Wayland
// session, where the grabs would see only the keys of X11 windows.
#include <memory>
#include <string>

#include "hotkey/shortcuts.h"

namespace kavo::hotkey {

// How a handler call reaches the thread it must run on (the app's main thread).
using Dispatch = std::function<void(std::function<void()>)>;

class X11Shortcuts : public GlobalShortcuts {
 public:
  // `display_name` empty: $DISPLAY. The connection opens on first use.
  explicit X11Shortcuts(Dispatch dispatch, std::string display_name = {});
  ~X11Shortcuts() override;

  // Must not be called from a handler that runs on the facility's own thread.
  tl::expected<void, std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
  tl::expected<void, std::string> unregister_all() override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavo::hotkey
