#include "windows/commands.h"

#include <QWidget>

#include "host/qt/web_window.h"
#include "windows/windows.h"

namespace kavo::windows {

namespace {
// Commands run inline on the main thread of the Qt host; any other app has no windows.
host::QtHost* qt_host(host::CommandContext& ctx) { return dynamic_cast<host::QtHost*>(&ctx.app); }

tl::expected<QWidget*, std::string> find(host::CommandContext& ctx, const std::string& label) {
  host::QtHost* app = qt_host(ctx);
  if (!app) return tl::unexpected("window '" + label + "' does not exist");
  return webview_window(*app, label);
}
}  // namespace

host::Answer show_chat(host::CommandContext& ctx) {
  host::QtHost* app = qt_host(ctx);
  if (!app) return host::reject("window 'mascot' does not exist");
  if (auto r = show_chat_beside_mascot(*app); !r) return host::reject(r.error());
  return host::ok();
}

host::Answer focus_chat(host::CommandContext& ctx) {
  auto chat = find(ctx, kChat);
  if (!chat) return host::reject(chat.error());
  // A chat the window manager closed is hidden while the session thinks it is
  // open; the next summon only focuses, so bring it back at a fresh place.
  if (!(*chat)->isVisible()) return show_chat(ctx);
  (*chat)->raise();
  (*chat)->activateWindow();
  return host::ok();
}

host::Answer hide_chat(host::CommandContext& ctx) {
  auto chat = find(ctx, kChat);
  if (!chat) return host::reject(chat.error());
  (*chat)->hide();
  return host::ok();
}

host::Answer show_context_menu(host::CommandContext& ctx) {
  host::QtHost* app = qt_host(ctx);
  QWidget* over = app && !ctx.call.window.empty() ? app->window(ctx.call.window) : nullptr;
  if (!over) return host::reject("current webview is not a WebviewWindow");
  popup_menu(*app, over);
  return host::ok();
}

}  // namespace kavo::windows
