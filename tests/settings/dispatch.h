/*
 * Sends a named command through the app's own command table and turns its callback answer into a
 * returned Reply, blocking the caller for up to ten seconds.
 */
#pragma once
// Calls a command through the app's command table and waits for its one answer.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/command_table.h"
#include "host/dispatcher.h"
#include "support/fake_app.h"

namespace kavo::testing {

struct Reply {
  bool handled = false;
  bool ok = false;
  host::json value;
};

inline const host::Dispatcher& app_dispatcher() {
  static const host::Dispatcher d(app::command_table());
  return d;
}

inline Reply invoke(host::AppHandle& app, const std::string& name, host::json args = host::json::object()) {
  // The callback shares ownership of the lock and the reply, so an answer that arrives after the
  // wait has ended still writes to live memory.
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto reply = std::make_shared<std::optional<Reply>>();
  bool handled = app_dispatcher().invoke(app, host::Call{name, std::move(args), {}, "chat"},
                                         [state, reply](bool ok, host::json v) {
                                           std::lock_guard l(state->first);
                                           *reply = Reply{true, ok, std::move(v)};
                                           state->second.notify_all();
                                         });
  if (!handled) return Reply{};
  std::unique_lock l(state->first);
  // The predicate is tested before sleeping, so an answer given during the invoke call itself is
  // not missed.
  state->second.wait_for(l, std::chrono::seconds(10), [&] { return reply->has_value(); });
  return reply->value_or(Reply{true, false, "no answer"});
}

}  // namespace kavo::testing
