#include "app/setup.h"

#include "app/running_lock.h"
#include "host/log.h"
#include "platform/paths.h"
#include "settings/store.h"
#include "windows/windows.h"

namespace kavo::app {

tl::expected<void, std::string> setup_app(host::QtHost& app) {
  if (auto dir = platform::ensure_app_data_dir(); !dir)
    log::get("kavo::listener")->warn("summon listener: {}", dir.error());
  else
    take_running_lock(*dir);

  settings::Settings loaded = settings::manage_settings_at_launch(app);
  (void)loaded;

  if (auto r = windows::create_windows(app); !r) return r;
  if (auto r = windows::create_tray(app); !r) return r;
  return {};
}

}  // namespace kavo::app
