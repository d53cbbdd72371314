/*
 * Runs the launch steps that need the host but must be done before pages can ask for anything.
 * Settings are loaded first because the summon set-up takes them, the summon state is put in place
 * before the gesture is started, and windows come after both.
 */
#include "app/setup.h"

#include "hotkey/running_lock.h"
#include "hotkey/summon.h"
#include "models/folder.h"
#include "models/folder_swap.h"
#include "settings/store.h"
#include "setup/state.h"
#include "windows/windows.h"

namespace kavo::app {

tl::expected<void, std::string> setup_app(host::QtHost& app) {
  hotkey::take_running_lock();
  setup::remove_stale_temps();
  // With no models folder to be found the repair is skipped and the launch goes on.
  if (auto models = models::models_dir()) models::repair_models_folder(*models);
  settings::Settings loaded = settings::manage_settings_at_launch(app);
  hotkey::manage_summon_state(app);
  hotkey::begin_summon_at_launch(app, loaded);
  // From here on a failure is returned to the host, and the tray is not tried once the windows
  // have failed.
  if (auto r = windows::create_windows(app); !r) return r;
  if (auto r = windows::create_tray(app); !r) return r;
  return {};
}

}  // namespace kavo::app
