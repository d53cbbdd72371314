#include "app/run.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "app/command_table.h"
#include "app/context.h"
#include "app/lifecycle.h"
#include "app/modes.h"
#include "app/setup.h"
#include "host/log.h"
#include "host/plain_loop.h"
#include "host/qt/qt_host.h"
#include "host/single_instance.h"
#include "platform/paths.h"
#include "windows/windows.h"

namespace kavo::app {

namespace {
[[noreturn]] void run_listener(AppContext) {
  log::init_stdout();
  if (auto dir = platform::app_data_dir()) {
    std::string error;
    if (!log::add_file(*dir / "logs", "summon-listener", error))
      log::get("kavo")->warn("cannot write the listener log: {}", error);
  }
  // The listener refuses exits that carry no code; an explicit one ends it.
  host::PlainLoop loop([](std::optional<int> code) { return !code.has_value(); });
  log::get("kavo::listener::run")->info("summon listener started");
  std::exit(loop.run());
}

[[noreturn]] void run_normal(AppContext ctx, int argc, char** argv, const std::vector<std::string>& args) {
  // Single instance comes first: a second process hands over and ends here.
  auto instance = host::SingleInstance::acquire(platform::kBundleId);
  if (instance->role() == host::SingleInstance::Role::Secondary) {
    std::error_code ec;
    instance->hand_over(args, std::filesystem::current_path(ec).string());
    std::exit(0);
  }
  log::init_stdout();

  host::QtHost::register_scheme();
  QApplication qt_app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(ctx.package.name));
  QApplication::setApplicationVersion(QString::fromStdString(ctx.package.version));

  host::QtHost app(std::move(ctx.assets), ctx.package.version);
  instance->serve([&app](std::vector<std::string> launch_args, std::string cwd) {
    std::promise<void> handled;
    app.post([&] {
      on_second_instance(app, launch_args, cwd);
      handled.set_value();
    });
    handled.get_future().wait();
  });
  app.set_dispatcher(std::make_shared<host::Dispatcher>(command_table()));
  app.set_menu_handler(windows::handle_menu_event);
  app.set_setup_hook([&app](host::AppHandle&) { return setup_app(app); });
  int code = app.run(on_run_event);
  std::exit(code);
}
}  // namespace

void run(int argc, char** argv) {
  AppContext ctx = build_context_on_big_stack();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  LaunchMode mode = parse_launch_mode(args);
  if (mode.listener) run_listener(std::move(ctx));
  if (mode.summon) LAUNCH_SUMMON = true;
  run_normal(std::move(ctx), argc, argv, args);
}

}  // namespace kavo::app
