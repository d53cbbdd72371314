/*
 * Runs the event loop and joins the web pages to the app in both directions. A page's call enters
 * at handle_call, is checked for access and size, and goes to the host command table or the
 * dispatcher; the answer returns through the page's bridge. Events travel the other way, from emit
 * or emit_to through deliver to the bridges. Both are queued to the host's thread, so other
 * threads can send them without touching the windows. Exit requests pass through the run-event
 * handler, which may veto them before the loop stops.
 */
#include "host/qt/qt_host.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "host/log.h"
#include "host/message_limits.h"
#include "host/qt/bridge_message.h"
#include "host/qt/scheme_handler.h"
#include "host/qt/web_window.h"
#include "platform/paths.h"

namespace kavo::host {

namespace {
// dump() throws on strings that are not valid UTF-8. The result is JSON in either case: with ok
// false it is the error text as a JSON string, which emit parses back and a page's answer carries
// as it is.
std::string dump_json(const json& v, bool& ok) {
  try {
    ok = true;
    return v.dump();
  } catch (const json::exception& e) {
    ok = false;
    return json(e.what()).dump();
  }
}

}  // namespace

void QtHost::register_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  // Host syntax gives the URLs a host part without a port, which the checks against kAppHost rely
  // on.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void QtHost::use_software_rendering() {
  // Two small translucent windows: drawing them through OpenGL costs a GL pass and a
  // read-back per frame, and where there is no graphics card a software GL besides,
  // while raster drawing in the engine and in Qt is a plain copy of a few pixels.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // Flags already set in the environment are kept. trimmed() removes the leading space left when
  // there were none.
  if (!flags.contains("--disable-gpu")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
}

QtHost::QtHost(AssetTable assets, std::string version)
    : assets_(std::move(assets)), version_(std::move(version)), stores_([] { return platform::app_data_dir(); }) {
  profile_ = new QWebEngineProfile(this);  // off the record: the pages keep nothing on disk
  profile_->installUrlSchemeHandler(kScheme, new SchemeHandler(assets_, this));
  QFile channel_js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (channel_js.open(QIODevice::ReadOnly)) {
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(QString::fromUtf8(channel_js.readAll()));
    // The script has to run before the page's own scripts and in their world, or they would not
    // find QWebChannel.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile_->scripts()->insert(script);
  } else {
    log::get("kavo::host")->error("the web channel script is missing; the pages cannot reach the app");
  }
}

// The windows go first because their pages use profile_, a child object that is deleted only
// later, in the QObject destructor. Deleting one clears its QPointer and leaves the map as it is,
// so the loop stays valid.
QtHost::~QtHost() {
  for (auto& [label, w] : windows_)
    if (w) delete w.data();
}

tl::expected<WebWindow*, std::string> QtHost::create_window(const WindowOptions& options) {
  // Only a live window blocks a label. After a window is deleted its entry stays with a null
  // pointer, and the label can be used again.
  if (windows_.count(options.label) && windows_[options.label])
    return tl::unexpected("a window labelled '" + options.label + "' already exists");
  auto* w = new WebWindow(*this, profile_, options.label);
  w->setWindowTitle(QString::fromStdString(options.title));
  w->resize(options.width, options.height);
  w->view()->setUrl(QUrl(QStringLiteral("kavo://localhost/index.html")));
  windows_[options.label] = w;
  if (options.visible) w->show();
  return w;
}

// Null means either that the label was never used or that its window has since been deleted.
WebWindow* QtHost::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.data();
}

void QtHost::menu_clicked(const std::string& id) {
  if (menu_handler_) menu_handler_(*this, id);
}

// The payload is turned into text on the caller's thread, so a bad name or payload is reported at
// once and the queued delivery needs no reference to the caller's data. Success means queued, not
// received.
tl::expected<void, std::string> QtHost::emit(std::string_view event, const json& payload) {
  if (!valid_event_name(event)) return tl::unexpected(std::string("invalid event name: ") + std::string(event));
  bool ok = true;
  std::string text = dump_json(payload, ok);
  if (!ok) return tl::unexpected(json::parse(text).get<std::string>());
  deliver(std::nullopt, std::string(event), text);
  return {};
}

tl::expected<void, std::string> QtHost::emit_to(std::string_view label, std::string_view event, const json& payload) {
  if (!valid_event_name(event)) return tl::unexpected(std::string("invalid event name: ") + std::string(event));
  bool ok = true;
  std::string text = dump_json(payload, ok);
  if (!ok) return tl::unexpected(json::parse(text).get<std::string>());
  deliver(std::string(label), std::string(event), text);
  return {};
}

void QtHost::deliver(const std::optional<std::string>& label, const std::string& event, const std::string& payload) {
  // Always queued: a sender on the main thread or any other never waits here.
  QMetaObject::invokeMethod(
      this,
      [this, label, event, payload] {
        // Windows are looked up when the queued call runs, not when the event was sent, so one
        // created in between gets it too. No label means every live window.
        for (auto& [l, w] : windows_) {
          if (!w || (label && l != *label)) continue;
          Q_EMIT w->bridge()->event(QString::fromStdString(event), QString::fromStdString(payload));
        }
      },
      Qt::QueuedConnection);
}

void QtHost::post(std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); }

void QtHost::request_exit(int code) {
  QMetaObject::invokeMethod(
      this, [this, code] { exit_requested(code); }, Qt::QueuedConnection);
}

// A veto leaves exiting_ false, so a later request asks the handler again; once an exit is
// accepted, further requests are ignored. The Exit event cannot be vetoed, as its prevented flag
// is not read. Without a code the app exits with 0.
void QtHost::exit_requested(std::optional<int> code) {
  if (exiting_) return;
  RunEvent requested{RunEvent::Kind::ExitRequested, code};
  if (on_run_event_) on_run_event_(*this, requested);
  if (requested.prevented) return;
  exiting_ = true;
  RunEvent exit{RunEvent::Kind::Exit, code};
  if (on_run_event_) on_run_event_(*this, exit);
  QApplication::exit(code.value_or(0));
}

int QtHost::run(RunHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  // Closing the last window must not end the loop, so that exits go through exit_requested.
  QApplication::setQuitOnLastWindowClosed(false);
  // The zero timer fires once exec() is running, so setup and the Ready event happen inside the
  // event loop, in that order.
  QTimer::singleShot(0, this, [this] {
    if (setup_) {
      if (auto r = setup_(*this); !r) {
        // A failed setup is fatal: no exit event, no clean-up.
        fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
        // _Exit runs no destructors and need not flush streams, so the message is flushed first.
        std::fflush(stderr);
        std::_Exit(101);
      }
    }
    RunEvent ready{RunEvent::Kind::Ready, std::nullopt};
    if (on_run_event_) on_run_event_(*this, ready);
  });
  return QApplication::exec();
}

void QtHost::handle_call(WebWindow* from, const std::string& id, const std::string& command, const std::string& payload,
                         const std::string& headers) {
  QPointer<Bridge> bridge = from->bridge();
  // May be called from any thread and after this method has returned. The bridge is checked on the
  // host's thread, so an answer for a deleted window is dropped. A value that cannot be serialised
  // turns a success into a failure with the error text.
  auto respond = [this, bridge, id](bool ok, json value) {
    bool serialised = true;
    std::string text = dump_json(value, serialised);
    QMetaObject::invokeMethod(
        this,
        [bridge, id, ok = ok && serialised, text] {
          if (bridge) Q_EMIT bridge->answer(QString::fromStdString(id), ok, QString::fromStdString(text));
        },
        Qt::QueuedConnection);
  };
  CallSource source{from->label(), from->label(), from->page_is_local()};
  AccessDecision decision = decide_access(command, source);
  if (decision.kind == AccessDecision::Refused) return respond(false, decision.refusal);
  // The limits are checked on the raw text, before anything parses it.
  if (!message_within_limits(payload) || !message_within_limits(headers)) {
    log::get("kavo::host")->warn("a message of {} bytes for {} was refused: over the size or nesting limits",
                                 payload.size() + headers.size(), command);
    return respond(false, kMessageRefused);
  }
  if (decision.kind == AccessDecision::HostCommand) {
    auto args = decode_payload(payload);
    // This catches only what a handler throws before it returns; work it has handed to the pool
    // runs outside this block.
    try {
      run_host_command(from, command, std::holds_alternative<json>(args) ? std::get<json>(args) : json::object(),
                       respond);
    } catch (const std::exception& e) {
      // Arguments of the wrong shape from a page must not take the app down.
      respond(false, std::string(e.what()));
    }
    return;
  }
  Call call{command, decode_payload(payload), decode_headers(headers), from->label()};
  // False is answered here as an unknown command, so invoke() must not have responded itself in
  // that case, or the page would get two answers.
  if (!dispatcher_ || !dispatcher_->invoke(*this, std::move(call), respond))
    respond(false, "Command " + command + " not found");
}

}  // namespace kavo::host
