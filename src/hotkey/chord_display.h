#pragma once
// How a chord text shows to the user, the same as on the settings screen's key
// cap: "CommandOrControl+Shift+K" reads "Ctrl+Shift+K".
#include <string>
#include <string_view>

namespace kavo::hotkey {

std::string chord_display(std::string_view chord);

}  // namespace kavo::hotkey
