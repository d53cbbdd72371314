/*
 * Creates the mascot window and then the chat window at fixed sizes, and logs where the mascot
 * ended up. The first failure ends the call with the host's error, so the chat is not tried
 * without a mascot.
 */
#include "app/windows_stub.h"

#include "host/log.h"
#include "host/qt/web_window.h"

namespace kavo::app {

tl::expected<void, std::string> create_windows(host::QtHost& app) {
  auto mascot = app.create_window({"mascot", "Kavo", 184, 184, true});
  if (!mascot) return tl::unexpected(mascot.error());
  auto chat = app.create_window({"chat", "Kavo", 420, 560, false});
  if (!chat) return tl::unexpected(chat.error());
  log::get("kavo::windows")->info("windows created; mascot at ({}, {})", (*mascot)->x(), (*mascot)->y());
  return {};
}

}  // namespace kavo::app
