#include "app/run.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "app/command_table.h"
#include "app/context.h"
#include "app/lifecycle.h"
#include "app/modes.h"
#include "app/setup.h"
#include "audio/backend.h"
#include "audio/session.h"
#include "download/origins.h"
#include "host/log.h"
#include "host/qt/qt_host.h"
#include "host/single_instance.h"
#include "hotkey/launch.h"
#include "hotkey/summon.h"
#include "listener/agent.h"
#include "models/catalog_source.h"
#include "models/install.h"
#include "ollama/state.h"
#include "platform/paths.h"
#include "stt/final_pass.h"
#include "stt/state.h"
#include "updates/config.h"
#include "updates/state.h"
#include "windows/windows.h"

namespace kavo::app {

namespace {
// Ends the process once its loop is over. Worker threads (keyboard hook, web
// engine, pools) may still run, so static destructors must not: pending store
// writes and the logs are flushed, then the process ends at once.
[[noreturn]] void finish(int code, host::StoreRegistry* stores) {
  if (stores) stores->save_pending();
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The web engine ends the process when it runs as root with its sandbox on,
// and the set-up runs Kavo as root; the sandbox goes off before Qt starts.
void allow_web_engine_as_root() {
  if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  log::get("kavo")->info("running as root: the web engine's sandbox is off, as Chromium refuses to sandbox root");
}

// The records every command finds, in the order the shell creates them.
void manage_records(host::AppHandle& app, const std::string& version) {
  app.state().manage(std::make_shared<audio::AudioState>(audio::portaudio_backend()));
  app.state().manage(std::make_shared<models::DownloadState>());
  app.state().manage(std::make_shared<updates::UpdateState>());
  app.state().manage(std::make_shared<stt::SttState>());
  auto ollama = ollama::OllamaState::create();
  if (!ollama) fatal("HTTP client for Ollama", ollama.error());
  app.state().manage(*ollama);
  app.state().manage(std::make_shared<stt::FinalPassState>());
  app.state().manage(std::make_shared<updates::UpdateConfig>(updates::UpdateConfig{.version = version}));
  app.state().manage(std::make_shared<download::DownloadOrigins>(download::DownloadOrigins::from_environment()));
  app.state().manage(std::make_shared<models::CatalogSource>(models::CatalogSource::from_environment()));
  app.state().manage(std::make_shared<listener::ListenerStarts>());
}

[[noreturn]] void run_normal(AppContext ctx, int argc, char** argv, const std::vector<std::string>& args) {
  // Single instance comes first: a second process hands over and ends here,
  // before any other facility starts.
  auto instance = host::SingleInstance::acquire(platform::kBundleId);
  if (instance->role() == host::SingleInstance::Role::Secondary) {
    std::error_code ec;
    if (!instance->hand_over(args, std::filesystem::current_path(ec).string()))
      log::get("kavo")->warn("the running Kavo did not answer the hand-over");
    std::exit(0);
  }
  log::init_stdout();
  allow_web_engine_as_root();

  host::QtHost::register_scheme();
  host::QtHost::use_software_rendering();
  QApplication qt_app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(ctx.package.name));
  QApplication::setApplicationVersion(QString::fromStdString(ctx.package.version));

  // Stores, the page-side fetch, autostart and dialogs live in the host.
  host::QtHost app(std::move(ctx.assets), ctx.package.version);
  exit_on_signals(app);
  hotkey::manage_global_shortcuts(app);
  instance->serve([&app](std::vector<std::string> launch_args, std::string cwd) {
    std::promise<void> handled;
    app.post([&] {
      on_second_instance(app, launch_args, cwd);
      handled.set_value();
    });
    handled.get_future().wait();
  });
  manage_records(app, ctx.package.version);
  app.set_dispatcher(std::make_shared<host::Dispatcher>(command_table()));
  app.set_menu_handler(windows::handle_menu_event);
  app.set_setup_hook([&app](host::AppHandle&) { return setup_app(app); });
  int code = app.run(on_run_event);
  finish(code, &app.stores());
}
}  // namespace

void run(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  LaunchMode mode = parse_launch_mode(args);
  if (mode.listener) exec_listener(argv);
  AppContext ctx = build_context_on_big_stack();
  if (mode.summon) hotkey::LAUNCH_SUMMON = true;
  run_normal(std::move(ctx), argc, argv, args);
}

}  // namespace kavo::app
