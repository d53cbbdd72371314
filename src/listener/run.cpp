/*
 * Sets up the resident listener process and keeps it running. run_summon_listener prepares Xlib,
 * logging and the global shortcuts, then listener_setup takes the single-instance lock and starts
 * a detached thread that ticks the Listener for good. The main thread meanwhile stays in
 * LoopApp::run, whose exit code becomes the process's.
 */
#include "listener/run.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "host/log.h"
#include "hotkey/hook_driver.h"
#include "hotkey/summon.h"
#include "listener/listener.h"
#include "listener/loop_app.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

namespace kavo::listener {

namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(100);

[[noreturn]] void listener_loop(std::shared_ptr<Listener> listener, platform::FileLock held) {
  (void)held;  // owned here, so the lock lasts as long as the process
  for (;;) {
    listener->tick();
    std::this_thread::sleep_for(kTickPeriod);
  }
}

}  // namespace

tl::expected<void, std::string> listener_setup(host::AppHandle& app, const std::filesystem::path& app_executable) {
  auto log = kavo::log::get("kavo::listener::run");
  auto dir = platform::ensure_app_data_dir();
  if (!dir) return tl::unexpected(dir.error());

  // Taken before the Listener is made, so a second copy never touches the keyboard.
  platform::FileLock lock;
  std::string error;
  switch (lock.try_lock(*dir / kListenerLockName, platform::FileLock::Kind::Exclusive, error)) {
    case platform::FileLock::Result::Granted:
      break;
    case platform::FileLock::Result::Busy:
      log->info("summon listener already running; this copy exits");
      // This comes before run() has started. LoopApp keeps the code, so run() returns 0 at once.
      app.request_exit(0);
      return {};
    default:
      return tl::unexpected(error);
  }

  ListenerConfig config;
  config.data_dir = *dir;
  config.app_executable = app_executable;
  auto shortcuts = app.state().get<hotkey::GlobalShortcuts>();
  config.shortcuts = shortcuts.get();
  // The facility lives in the app's managed state for the whole process.
  auto listener = std::make_shared<Listener>(std::move(config));
  try {
    // The lock moves into the thread, since leaving it in this function would end it on return.
    // `shortcuts` is captured because the config holds just a raw pointer to it. The loop does not
    // return, so neither is let go while the process lives.
    std::thread([listener, shortcuts, held = std::move(lock)]() mutable {
      hotkey::name_this_thread("kavo-summon-listener");
      listener_loop(std::move(listener), std::move(held));
    }).detach();
  } catch (const std::system_error& e) {
    return tl::unexpected(std::string(e.what()));
  }
  log->info("summon listener started");
  return {};
}

int run_summon_listener(const std::filesystem::path& app_executable) {
  XInitThreads();  // before any other Xlib call: the hook and the shortcuts have threads of their own
  kavo::log::init_stdout();
  if (auto dir = platform::ensure_app_data_dir()) {
    std::string error;
    // A missing log file is only worth a warning; standard output still gets the log.
    if (!kavo::log::add_file(*dir / "logs", "summon-listener", error))
      kavo::log::get("kavo::listener")->warn("no log file: {}", error);
  }
  LoopApp app;
  // Has to precede listener_setup, which fetches the shortcuts from the app's state.
  hotkey::manage_global_shortcuts(app);
  if (auto r = listener_setup(app, app_executable); !r) {
    std::fprintf(stderr, "error while building the summon listener: %s\n", r.error().c_str());
    return 1;
  }
  return app.run();
}

}  // namespace kavo::listener
