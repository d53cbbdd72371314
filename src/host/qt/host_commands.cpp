/*
 * Carries out the framework commands that pages call by name: events, window queries, fetches,
 * autostart and dialogs. run_host_command finds the name in a static table and calls its handler
 * with a HostCall, which carries the calling window, the arguments and the callback for the
 * answer. A fetch takes several calls in order: fetch opens it and hands out a rid, further fetch
 * calls add the body, fetch_send gets the status and headers, and fetch_read_body gets the content
 * in chunks. Those last two answer from the task pool, the other handlers before they return.
 */
#include "host/qt/host_commands.h"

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
// Enabling, disabling and the is_enabled query must use the same name, or they would act on
// different entries.
constexpr const char* kAutostartFile = "kavo.desktop";

// Builds Qt's filter string: {"name": "Images", "extensions": ["png", "jpg"]} becomes "Images
// (*.png *.jpg)", and several filters are joined with ";;". Without a filter list the result is
// empty and the dialog filters nothing.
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

// A missing key, a value of another type and arguments that are not an object all read as an empty
// string, so callers cannot tell these apart from a real empty one.
std::string str_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads as 0 when the rid is missing, negative, fractional or not a number.
uint64_t rid_arg(const json& args) {
  auto it = args.find("rid");
  return it != args.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

void emit_event(const HostCall& c) {
  json payload = c.args.contains("payload") ? c.args["payload"] : json(nullptr);
  auto r = c.host.emit(str_arg(c.args, "event"), payload);
  r ? c.done() : c.fail(r.error());
}

// The target is either a label string or an object with a "label" member. Any other type makes
// value() throw, which handle_call turns into a failed answer. A label that matches no window
// still counts as success, because delivery happens later and skips it.
void emit_event_to(const HostCall& c) {
  json payload = c.args.contains("payload") ? c.args["payload"] : json(nullptr);
  const json& target = c.args.contains("target") ? c.args["target"] : json(nullptr);
  std::string label = target.is_string() ? target.get<std::string>() : target.value("label", std::string());
  auto r = c.host.emit_to(label, str_arg(c.args, "event"), payload);
  r ? c.done() : c.fail(r.error());
}

// The native handle is null until the window has been realised; the call then does nothing and
// still answers success.
void start_dragging(const HostCall& c) {
  if (QWindow* handle = c.from->window()->windowHandle()) handle->startSystemMove();
  c.done();
}

// Qt counts in logical pixels and the page gets physical ones, cut to whole numbers: at a ratio of
// 1.5, x = 101 gives 151.5 and is answered as 151.
void window_position(const HostCall& c) {
  double s = c.from->devicePixelRatioF();
  c.done(json{{"x", static_cast<int>(c.from->x() * s)}, {"y", static_cast<int>(c.from->y() * s)}});
}

void window_size(const HostCall& c) {
  double s = c.from->devicePixelRatioF();
  c.done(json{{"width", static_cast<int>(c.from->width() * s)}, {"height", static_cast<int>(c.from->height() * s)}});
}

// Makes a request ({method, url, headers, bodyBytes}), then takes its body piece by
// piece ({rid, body}): the room for the body is granted or refused before any of it
// crosses, and no one message makes the app hold a large body several times over.
void fetch(const HostCall& c) {
  // The presence of a rid makes this a body piece for a request opened earlier, answered with the
  // same rid. Without one the call opens a new request.
  if (c.args.contains("rid")) {
    uint64_t rid = rid_arg(c.args);
    auto added = c.host.fetch_proxy().add_body(rid, str_arg(c.args, "body"));
    return added ? c.done(rid) : c.fail(added.error());
  }
  std::string url = str_arg(c.args, "url");
  // The address is checked before the proxy creates anything, so a refused one leaves no request
  // behind.
  if (!fetch_url_allowed(url)) return c.fail(fetch_scope_refusal(url));
  FetchProxy::Request request{str_arg(c.args, "method"), url, {}, {}};
  if (request.method.empty()) request.method = "GET";
  if (c.args.contains("headers") && c.args["headers"].is_array())
    for (const auto& h : c.args["headers"])
      if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
        request.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
  auto bytes = c.args.find("bodyBytes");
  // A missing or negative size counts as 0, so a page with a body to send has to announce its size
  // here.
  size_t body_bytes = bytes != c.args.end() && bytes->is_number_unsigned() ? bytes->get<size_t>() : 0;
  // The label marks the owner: when the window starts loading a page again, WebWindow cancels the
  // requests under that label.
  auto id = c.host.fetch_proxy().create(std::move(request), c.from->label(), body_bytes);
  id ? c.done(*id) : c.fail(id.error());
}

// Waiting for the server happens on the pool, never on the main thread.
void fetch_send(const HostCall& c) {
  // HostCall and its arguments are gone once the handler returns, so the task holds its own copies
  // of the rid and the callback. Calling respond from a pool thread works because it queues the
  // answer to the host's thread.
  c.host.tasks().spawn([&fetch = c.host.fetch_proxy(), rid = rid_arg(c.args), respond = c.respond] {
    auto head = fetch.send(rid);
    if (!head) return respond(false, head.error());
    // Headers go out as [name, value] pairs, the same form in which fetch takes them.
    json headers = json::array();
    for (const auto& [k, v] : head->headers) headers.push_back({k, v});
    respond(
        true,
        json{{"status", head->status}, {"statusText", head->status_text}, {"url", head->url}, {"headers", headers}});
  });
}

void fetch_read_body(const HostCall& c) {
  // Each call brings one chunk, and the page asks again until done is true. Base64 is needed
  // because JSON strings must be valid UTF-8 and a body may hold any bytes; "Hi" travels as
  // "SGk=".
  c.host.tasks().spawn([&fetch = c.host.fetch_proxy(), rid = rid_arg(c.args), respond = c.respond] {
    auto chunk = fetch.read_body(rid);
    if (!chunk) return respond(false, chunk.error());
    QByteArray data = QByteArray::fromStdString(chunk->data).toBase64();
    respond(true, json{{"data", data.toStdString()}, {"done", chunk->done}});
  });
}

void fetch_cancel(const HostCall& c) {
  c.host.fetch_proxy().cancel(rid_arg(c.args));
  c.done();
}

// The program's path is looked up on each call, so enabling again after it has moved passes on the
// new place. If the lookup fails, no entry is written.
void autostart_enable(const HostCall& c) {
  auto exe = platform::current_exe();
  if (!exe) return c.fail("Could not find Kavo's program file: " + exe.error());
  auto r = platform::write_autostart_entry(kAutostartFile, "Kavo", {exe->string()});
  r ? c.done() : c.fail("Could not turn on start at login: " + r.error());
}

void autostart_disable(const HostCall& c) {
  auto r = platform::remove_autostart_entry(kAutostartFile);
  r ? c.done() : c.fail("Could not turn off start at login: " + r.error());
}

// One body serves both dialogs, chosen at compile time. The dialog blocks this handler while a
// nested event loop keeps the app running. Cancelling gives an empty path, answered as null with
// nothing granted; otherwise the grant comes before the answer, so the page can use the path at
// once.
template <bool kOpen>
void file_dialog(const HostCall& c) {
  json options = c.args.value("options", json::object());
  QString filter = dialog_filter(options);
  QString start = QString::fromStdString(options.value("defaultPath", std::string()));
  QString path = kOpen ? QFileDialog::getOpenFileName(c.from, QString(), start, filter)
                       : QFileDialog::getSaveFileName(c.from, QString(), start, filter);
  if (path.isEmpty()) return c.done(nullptr);
  // The user chose this file for the page that asked: it may use it once.
  c.host.path_grants().grant(c.from->label(), kOpen ? PathSource::OpenDialog : PathSource::SaveDialog,
                             path.toStdString());
  c.done(path.toStdString());
}

// The answer comes only after the user has closed the box, so a page can wait on it.
void message_dialog(const HostCall& c) {
  json options = c.args.value("options", json::object());
  QMessageBox::information(c.from, QString::fromStdString(options.value("title", std::string("Kavo"))),
                           QString::fromStdString(str_arg(c.args, "message")));
  c.done();
}
}  // namespace

// Built on first use and shared afterwards. std::less<> allows lookup by string_view without
// building a string. Listen and unlisten just answer 0, since deliver() sends events to windows
// without keeping a list of listeners.
const std::map<std::string, HostHandler, std::less<>>& host_command_table() {
  static const std::map<std::string, HostHandler, std::less<>> table = {
      {"event|emit", emit_event},
      {"event|emit_to", emit_event_to},
      {"event|listen", [](const HostCall& c) { c.done(0); }},
      {"event|unlisten", [](const HostCall& c) { c.done(0); }},

      {"app|version", [](const HostCall& c) { c.done(c.host.version()); }},
      {"app|name", [](const HostCall& c) { c.done("Kavo"); }},
      {"app|identifier", [](const HostCall& c) { c.done(platform::kBundleId); }},
      {"app|framework_version", [](const HostCall& c) { c.done(qVersion()); }},
      {"app|supports_multiple_windows", [](const HostCall& c) { c.done(true); }},
      {"app|bundle_type", [](const HostCall& c) { c.done(nullptr); }},

      {"window|start_dragging", start_dragging},
      {"window|title", [](const HostCall& c) { c.done(c.from->windowTitle().toStdString()); }},
      {"window|is_visible", [](const HostCall& c) { c.done(c.from->isVisible()); }},
      {"window|is_focused", [](const HostCall& c) { c.done(c.from->isActiveWindow()); }},
      {"window|scale_factor", [](const HostCall& c) { c.done(c.from->devicePixelRatioF()); }},
      {"window|outer_position", window_position},
      {"window|inner_position", window_position},
      {"window|outer_size", window_size},
      {"window|inner_size", window_size},

      {"http|fetch", fetch},
      {"http|fetch_send", fetch_send},
      {"http|fetch_read_body", fetch_read_body},
      {"http|fetch_cancel", fetch_cancel},
      {"http|fetch_cancel_body", fetch_cancel},

      {"autostart|is_enabled", [](const HostCall& c) { c.done(platform::autostart_entry_exists(kAutostartFile)); }},
      {"autostart|enable", autostart_enable},
      {"autostart|disable", autostart_disable},

      {"dialog|open", file_dialog<true>},
      {"dialog|save", file_dialog<false>},
      {"dialog|message", message_dialog},
  };
  return table;
}

std::string not_available_text(std::string_view command) {
  return "Command " + std::string(command) + " is not available in this version of Kavo";
}

void QtHost::run_host_command(WebWindow* from, const std::string& command, const json& args,
                              std::function<void(bool, json)> respond) {
  const auto& table = host_command_table();
  // Cuts the prefix by its length, so "plugin:event|emit" is looked up as "event|emit".
  auto it = table.find(std::string_view(command).substr(std::string_view("plugin:").size()));
  if (it == table.end()) return respond(false, not_available_text(command));
  // The HostCall is a temporary holding a reference to args: a handler that answers later must
  // copy what it needs.
  it->second(HostCall{*this, from, args, std::move(respond)});
}

}  // namespace kavo::host
