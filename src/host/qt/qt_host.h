#pragma once
// The Qt host: the event loop, the web views and their bridges, and the
// framework pieces the pages call ("plugin:..." commands).
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/acl.h"
#include "host/app.h"
#include "host/assets.h"
#include "host/dispatcher.h"
#include "host/fetch_proxy.h"

class QApplication;
class QWebEngineProfile;

namespace kavo::host {

class WebWindow;

// What the framework tells the run-event handler.
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind;
  std::optional<int> code;  // for exit requests: the code asked for, if any
  bool prevented = false;   // set by the handler to veto an exit request
};

struct WindowOptions {
  std::string label;
  std::string title = "Kavo";
  int width = 800;
  int height = 600;
  bool visible = true;
};

class QtHost : public QObject, public AppHandle {
  Q_OBJECT
 public:
  using MenuHandler = std::function<void(AppHandle&, const std::string& id)>;
  using RunHandler = std::function<void(AppHandle&, RunEvent&)>;
  using SetupHook = std::function<tl::expected<void, std::string>(AppHandle&)>;

  // Registers the page scheme; must run before the QApplication exists.
  static void register_scheme();
  // Draws the windows and their web views on the CPU; must run before the
  // QApplication exists.
  static void use_software_rendering();

  QtHost(AssetTable assets, std::string version);
  ~QtHost() override;

  void set_dispatcher(std::shared_ptr<const Dispatcher> dispatcher) { dispatcher_ = std::move(dispatcher); }
  void set_menu_handler(MenuHandler handler) { menu_handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) { setup_ = std::move(hook); }

  // Runs the event loop: the setup hook once when it is ready, then events until
  // an exit; answers the exit code.
  int run(RunHandler on_run_event);

  // Windows (main thread only).
  tl::expected<WebWindow*, std::string> create_window(const WindowOptions& options);
  WebWindow* window(const std::string& label) const;
  void menu_clicked(const std::string& id);

  // AppHandle
  StoreRegistry& stores() override { return stores_; }
  TaskPool& tasks() override { return pool_; }
  tl::expected<void, std::string> emit(std::string_view event, const json& payload) override;
  tl::expected<void, std::string> emit_to(std::string_view label, std::string_view event, const json& payload) override;
  void post(std::function<void()> fn) override;
  void request_exit(int code) override;

  // Called by a bridge on the main thread.
  void handle_call(WebWindow* from, const std::string& id, const std::string& command, const std::string& payload,
                   const std::string& headers);

  const AssetTable& assets() const { return assets_; }
  FetchProxy& fetch_proxy() { return fetch_; }
  const std::string& version() const { return version_; }

 private:
  void deliver(const std::optional<std::string>& label, const std::string& event, const std::string& payload);
  void exit_requested(std::optional<int> code);
  void run_host_command(WebWindow* from, const std::string& command, const json& args,
                        std::function<void(bool, json)> respond);

  AssetTable assets_;
  std::string version_;
  QWebEngineProfile* profile_ = nullptr;
  std::shared_ptr<const Dispatcher> dispatcher_;
  MenuHandler menu_handler_;
  SetupHook setup_;
  RunHandler on_run_event_;
  std::map<std::string, QPointer<WebWindow>> windows_;
  StoreRegistry stores_;
  TaskPool pool_;
  FetchProxy fetch_;
  bool exiting_ = false;
};

}  // namespace kavo::host
