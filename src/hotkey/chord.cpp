/*
 * Parses accelerator text, resolves its key name to an X key symbol and packs the modifiers into
 * one bit mask. A name unknown to Xlib is an error, so success carries a real symbol.
 */
#include "hotkey/chord.h"

#include <X11/Xlib.h>

#include "host/accelerator.h"

namespace kavo::hotkey {

tl::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  auto parsed = host::parse_accelerator(text);
  if (!parsed) return tl::unexpected(parsed.error());
  KeySym sym = XStringToKeysym(parsed->keysym.c_str());
  if (sym == NoSymbol) return tl::unexpected("the key " + parsed->key + " has no X key symbol");
  Shortcut s;
  s.keysym = static_cast<uint32_t>(sym);
  const auto& m = parsed->modifiers;
  s.modifiers =
      (m.ctrl ? kModControl : 0) | (m.alt ? kModAlt : 0) | (m.shift ? kModShift : 0) | (m.super ? kModSuper : 0);
  return s;
}

}  // namespace kavo::hotkey
