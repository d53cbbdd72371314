#pragma once
// Turning accelerator text ("CommandOrControl+Shift+K") into a chord the
// global-shortcut facility can register.
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "hotkey/shortcuts.h"

namespace kavo::hotkey {

// The error is the parser's reason.
tl::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

}  // namespace kavo::hotkey
