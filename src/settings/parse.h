#pragma once
// Strict reading of a settings record from JSON: missing members take their
// defaults, unknown ones are ignored, any ill-typed member fails the whole
// record. Values are left as they stand; `sanitize_settings` cleans them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "host/command.h"
#include "settings/settings.h"

namespace kavo::settings {

// The failure is the reader's description of the first fault.
tl::expected<Settings, std::string> parse_settings(const nlohmann::json& value);

}  // namespace kavo::settings

namespace kavo::host {

// The `settings` argument of `set_settings` reads by the same rules.
template <>
struct ArgDecoder<settings::Settings> {
  static std::optional<settings::Settings> decode(const json& v, std::string& error);
};

}  // namespace kavo::host
