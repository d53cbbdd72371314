#pragma once
// The listener reads settings.json itself (the app's managed record is in
// another process).
#include <filesystem>
#include <nlohmann/json.hpp>

#include "settings/settings.h"

namespace kavo::listener {

// The whole file: JSON with only white space after the value, its top-level
// member "settings" made into a sanitised record. Anything missing or malformed
// gives the defaults.
settings::Settings read_settings_file(const std::filesystem::path& path);

// The "settings" member as a sanitised record; the defaults when it does not decode.
settings::Settings settings_from_json(const nlohmann::json& value);

}  // namespace kavo::listener
