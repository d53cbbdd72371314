// The framework commands the capability list lets the pages call.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include "host/qt/qt_host.h"
#include "host/qt/web_window.h"
#include "platform/autostart.h"
#include "platform/paths.h"

namespace kavo::host {

namespace {
constexpr const char* kAutostartFile = "kavo.desktop";

QString dialog_filter(const json& options) {
  QStringList parts;
  if (options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      QStringList globs;
      for (const auto& ext : f.value("extensions", json::array()))
        if (ext.is_string()) globs << "*." + QString::fromStdString(ext.get<std::string>());
      parts << QString::fromStdString(f.value("name", std::string("Files"))) + " (" + globs.join(' ') + ")";
    }
  }
  return parts.join(QStringLiteral(";;"));
}

std::string str_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

uint64_t rid_arg(const json& args) {
  auto it = args.find("rid");
  return it != args.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}
}  // namespace

void QtHost::run_host_command(WebWindow* from, const std::string& command, const json& args,
                              std::function<void(bool, json)> respond) {
  const std::string name = command.substr(std::string("plugin:").size());
  auto done = [&](json v = nullptr) { respond(true, std::move(v)); };
  auto fail = [&](const std::string& text) { respond(false, text); };

  if (name == "event|emit" || name == "event|emit_to") {
    std::string event = str_arg(args, "event");
    json payload = args.contains("payload") ? args["payload"] : json(nullptr);
    tl::expected<void, std::string> r;
    if (name == "event|emit") {
      r = emit(event, payload);
    } else {
      const json& target = args.contains("target") ? args["target"] : json(nullptr);
      std::string label = target.is_string() ? target.get<std::string>() : target.value("label", std::string());
      r = emit_to(label, event, payload);
    }
    return r ? done() : fail(r.error());
  }
  if (name == "event|listen" || name == "event|unlisten") return done(0);

  if (name == "app|version") return done(version_);
  if (name == "app|name") return done("Kavo");
  if (name == "app|identifier") return done(platform::kBundleId);
  if (name == "app|framework_version") return done(qVersion());
  if (name == "app|supports_multiple_windows") return done(true);
  if (name == "app|bundle_type") return done(nullptr);

  if (name == "window|start_dragging") {
    QWindow* handle = from->window()->windowHandle();
    if (handle) handle->startSystemMove();
    return done();
  }
  if (name == "window|title") return done(from->windowTitle().toStdString());
  if (name == "window|is_visible") return done(from->isVisible());
  if (name == "window|is_focused") return done(from->isActiveWindow());
  if (name == "window|scale_factor") return done(from->devicePixelRatioF());
  if (name == "window|outer_position" || name == "window|inner_position") {
    double s = from->devicePixelRatioF();
    return done(json{{"x", static_cast<int>(from->x() * s)}, {"y", static_cast<int>(from->y() * s)}});
  }
  if (name == "window|outer_size" || name == "window|inner_size") {
    double s = from->devicePixelRatioF();
    return done(json{{"width", static_cast<int>(from->width() * s)}, {"height", static_cast<int>(from->height() * s)}});
  }

  if (name == "http|fetch") {
    std::string url = str_arg(args, "url");
    if (!fetch_url_allowed(url)) return fail(fetch_scope_refusal(url));
    FetchProxy::Request request{str_arg(args, "method"), url, {}, str_arg(args, "body")};
    if (request.method.empty()) request.method = "GET";
    if (args.contains("headers") && args["headers"].is_array())
      for (const auto& h : args["headers"])
        if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
          request.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    return done(fetch_.create(std::move(request), from->label()));
  }
  if (name == "http|fetch_send" || name == "http|fetch_read_body") {
    uint64_t rid = rid_arg(args);
    bool send = name == "http|fetch_send";
    // Waiting for the server happens on the pool, never on the main thread.
    pool_.spawn([this, rid, send, respond] {
      if (send) {
        auto head = fetch_.send(rid);
        if (!head) return respond(false, head.error());
        json headers = json::array();
        for (const auto& [k, v] : head->headers) headers.push_back({k, v});
        return respond(true, json{{"status", head->status},
                                  {"statusText", head->status_text},
                                  {"url", head->url},
                                  {"headers", headers}});
      }
      auto chunk = fetch_.read_body(rid);
      if (!chunk) return respond(false, chunk.error());
      QByteArray data = QByteArray::fromStdString(chunk->data).toBase64();
      respond(true, json{{"data", data.toStdString()}, {"done", chunk->done}});
    });
    return;
  }
  if (name == "http|fetch_cancel" || name == "http|fetch_cancel_body") {
    fetch_.cancel(rid_arg(args));
    return done();
  }

  if (name == "autostart|is_enabled") return done(platform::autostart_entry_exists(kAutostartFile));
  if (name == "autostart|enable") {
    auto exe = platform::current_exe();
    if (!exe) return fail("Could not find Kavo's program file: " + exe.error());
    auto r = platform::write_autostart_entry(kAutostartFile, "Kavo", {exe->string()});
    return r ? done() : fail("Could not turn on start at login: " + r.error());
  }
  if (name == "autostart|disable") {
    auto r = platform::remove_autostart_entry(kAutostartFile);
    return r ? done() : fail("Could not turn off start at login: " + r.error());
  }

  if (name == "dialog|open" || name == "dialog|save") {
    json options = args.value("options", json::object());
    QString filter = dialog_filter(options);
    QString start = QString::fromStdString(options.value("defaultPath", std::string()));
    QString path = name == "dialog|open" ? QFileDialog::getOpenFileName(from, QString(), start, filter)
                                         : QFileDialog::getSaveFileName(from, QString(), start, filter);
    return path.isEmpty() ? done(nullptr) : done(path.toStdString());
  }
  if (name == "dialog|message") {
    json options = args.value("options", json::object());
    QMessageBox::information(from, QString::fromStdString(options.value("title", std::string("Kavo"))),
                             QString::fromStdString(str_arg(args, "message")));
    return done();
  }

  fail("Command " + command + " is not available in this version of Kavo");
}

}  // namespace kavo::host
