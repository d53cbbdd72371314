/*
 * Judges the session by two environment variables alone; either suffices, and an empty
 * WAYLAND_DISPLAY counts as unset.
 */
#include "hotkey/wayland.h"

#include <cstdlib>

namespace kavo::hotkey {

bool wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

}  // namespace kavo::hotkey
