#pragma once
// How a settings change reaches the summon gesture without the settings code
// depending on the keyboard code: the hotkey subsystem registers this record as
// managed state at start-up. Not managed: applying succeeds and does nothing.
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "settings/settings.h"

namespace kavo::settings {

struct SummonPort {
  std::function<tl::expected<void, std::string>(host::AppHandle&, const Settings&, bool force)> apply;
};

}  // namespace kavo::settings
