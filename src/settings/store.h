#pragma once
// settings.json: reading it (never fails: anything unusable gives the
// defaults), writing it, and loading it into the managed record at launch.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "settings/settings.h"

namespace kavo::settings {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kSettingsKey = "settings";

// The sanitised record of a stored "settings" value, or the sanitised defaults.
Settings settings_from_stored(const std::optional<nlohmann::json>& value);

// Reads settings.json through the app's key-value store; never writes.
Settings load_settings(host::AppHandle& app);

// Reads a settings.json file directly (for a process without the store, such
// as the resident listener); a missing or malformed file, or one the store
// would refuse to read, gives the defaults.
Settings read_settings_file(const std::filesystem::path& file);

// Writes the record to settings.json at once; the error is the store's or the
// file system's description.
tl::expected<void, std::string> save_settings(host::AppHandle& app, const Settings& s);

// At launch: loads and sanitises the settings, logs them and registers them as
// the managed `SettingsState`. Answers the loaded record.
Settings manage_settings_at_launch(host::AppHandle& app);

}  // namespace kavo::settings
