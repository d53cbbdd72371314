#pragma once
// Whether the desktop runs a Wayland session. There an X11 client sees only the
// keys typed into X11 windows, so neither the Hold-K hook nor the X11 chords
// can summon Kavo from other programs.
#include <string_view>

namespace kavo::hotkey {

// WAYLAND_DISPLAY is set (not empty) or XDG_SESSION_TYPE is "wayland".
bool wayland_session();

inline constexpr std::string_view kWaylandHookError =
    "the keyboard hook cannot see the keys of other programs in a Wayland session";
inline constexpr std::string_view kWaylandShortcutError =
    "global shortcuts cannot see the keys of other programs in a Wayland session";

}  // namespace kavo::hotkey
