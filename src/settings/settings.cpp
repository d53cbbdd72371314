/*
 * Copies the managed record under its lock, falling back to default settings.
 */
#include "settings/settings.h"

#include "host/app.h"

namespace kavo::settings {

Settings current(host::AppHandle& app) {
  if (auto state = app.state().get<SettingsState>()) return state->get();
  return Settings{};
}

}  // namespace kavo::settings
