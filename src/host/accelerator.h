#pragma once
// Reading key chords such as "CommandOrControl+Shift+K": a set of modifiers
// followed by exactly one main key. Used to check a chord before it is stored
// and to register it as a global shortcut.
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kavo::host {

struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;  // the Windows or Command key
  bool any() const { return ctrl || alt || shift || super; }
  bool operator==(const Modifiers&) const = default;
};

struct Accelerator {
  Modifiers modifiers;
  // The main key's canonical name, the same for every alias ("K" and "KeyK"
  // both give "KeyK"; "Up" and "ArrowUp" give "ArrowUp").
  std::string key;
  // The X11 keysym name of the main key ("k", "Up", "KP_Add", "XF86AudioMute").
  std::string keysym;
  bool operator==(const Accelerator&) const = default;
};

// The error is one sentence naming the fault: a name that is not a key, an
// empty part, or parts that are not modifiers followed by one main key.
tl::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// How many main-key names the grammar knows (aliases counted separately).
size_t accelerator_key_name_count();

}  // namespace kavo::host
