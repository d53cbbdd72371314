#pragma once
// The global-shortcut facility: one parsed key chord registered with a handler
// that hears its Pressed and Released states, and removal of every chord this
// process registered. Managed in the app as `GlobalShortcuts`.
#include <cstdint>
#include <functional>
#include <string>
#include <tl/expected.hpp>

namespace kavo::hotkey {

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(ShortcutState)>;

// Modifier bits of a chord.
inline constexpr unsigned kModControl = 1;
inline constexpr unsigned kModAlt = 2;
inline constexpr unsigned kModShift = 4;
inline constexpr unsigned kModSuper = 8;

// A chord as the desktop sees it: modifier bits and the X keysym of the main key.
struct Shortcut {
  unsigned modifiers = 0;
  uint32_t keysym = 0;
  bool operator==(const Shortcut&) const = default;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // The error is the facility's reason, e.g. "the key combination is taken by another program".
  virtual tl::expected<void, std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  virtual tl::expected<void, std::string> unregister_all() = 0;
};

}  // namespace kavo::hotkey
