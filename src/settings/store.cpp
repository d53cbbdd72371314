/*
 * Moves the settings record between settings.json and memory. Both ways of reading, through the
 * app's store or straight from a file, end in `settings_from_stored`, which parses all or nothing
 * and then sanitises. Saving writes the record as it is given, and the launch step registers a
 * copy for later readers.
 */
#include "settings/store.h"

#include "host/app.h"
#include "host/kv_store.h"
#include "host/log.h"
#include "platform/user_file.h"
#include "settings/forms.h"
#include "settings/parse.h"
#include "settings/sanitize.h"

namespace kavo::settings {
using nlohmann::json;

Settings settings_from_stored(const std::optional<json>& value) {
  Settings s;
  if (value) {
    if (auto parsed = parse_settings(*value)) s = std::move(*parsed);
  }
  return sanitize_settings(std::move(s));
}

Settings load_settings(host::AppHandle& app) {
  auto store = app.stores().open(kSettingsFile);
  return settings_from_stored(store ? (*store)->get(kSettingsKey) : std::nullopt);
}

Settings read_settings_file(const std::filesystem::path& file) {
  std::optional<json> value;
  // The first test covers a failed read, the second a missing file; either leaves `value` empty.
  if (auto text = platform::read_user_file(file, platform::kMaxUserFileBytes); text && *text) {
    auto top = host::Store::parse_document(**text);
    if (top && top->contains(kSettingsKey)) value = (*top)[kSettingsKey];
  }
  return settings_from_stored(value);
}

tl::expected<void, std::string> save_settings(host::AppHandle& app, const Settings& s) {
  auto store = app.stores().open(kSettingsFile);
  if (!store) return tl::unexpected(store.error());
  // This has to come before `set_and_save`, which replaces the value tested here. Only a value
  // that fails to parse is marked: a threshold merely out of range still parses.
  if (auto old = (*store)->get(kSettingsKey); old && !parse_settings(*old)) (*store)->mark_unreadable();
  return (*store)->set_and_save(kSettingsKey, to_stored_json(s));
}

Settings manage_settings_at_launch(host::AppHandle& app) {
  Settings s = load_settings(app);
  log::get("kavo::settings")
      ->info("settings loaded: summon mode {}, threshold {} ms", mode_debug_name(s.summon.mode), s.summon.threshold_ms);
  app.state().manage(std::make_shared<SettingsState>(s));
  return s;
}

}  // namespace kavo::settings
